/*
 * Keeps the queue of skill drafts in memory and writes all of it back to one JSON file after each
 * change. The constructor loads the list; propose() appends a pending entry, and approve() and
 * reject() look one up by id and move it to its final status. Approval first writes the skill and
 * enables it, and only then marks the proposal. Decided entries stay in the list: a rejected one
 * blocks later proposals for the same skill, an approved one does not.
 */
#include "brain/skill_proposal.h"

#include "brain/lesson.h"
#include "core/confined_file.h"
#include "core/skills_settings_storage.h"
#include "core/skills_store.h"
#include "os/paths.h"
#include "os/tolva_logger.h"

#include <QHash>
#include <QRegularExpression>

namespace tolva {

namespace {

QJsonObject encodeDraft(const SkillProposalDraft& draft) {
    return QJsonObject{
        {QStringLiteral("skillId"), draft.skillId},
        {QStringLiteral("name"), draft.name},
        {QStringLiteral("description"), draft.description},
        {QStringLiteral("body"), draft.body},
        {QStringLiteral("rationale"), draft.rationale},
        {QStringLiteral("lessonIds"), JsonEncode::strings(draft.lessonIds)},
    };
}

// The status goes out as the text in the RawValues table, so changing a text there changes the
// file format, while reordering the enum does not.
QJsonObject encodeProposal(const SkillProposal& proposal) {
    QJsonObject object{
        {QStringLiteral("id"), proposal.id},
        {QStringLiteral("draft"), encodeDraft(proposal.draft)},
        {QStringLiteral("status"), rawValue(proposal.status)},
        {QStringLiteral("createdAt"), JsonEncode::date(proposal.createdAt)},
        {QStringLiteral("source"), proposal.source},
    };
    // Absent and empty must stay apart in the file: absent means no skill was installed, which
    // approve() tells from a skill with an empty body.
    JsonEncode::insertIfPresent(object, QStringLiteral("existingBody"), proposal.existingBody);
    return object;
}

Decoded<SkillProposalDraft> decodeDraft(const QJsonValue& value, const QString& path) {
    JsonDecoder d(value, path);
    // The braces fill the fields in the order the struct declares them, so these reads must follow
    // that order. Five of them are strings, and two swapped would still compile.
    SkillProposalDraft draft{
        d.string(QStringLiteral("skillId")),     d.string(QStringLiteral("name")),
        d.string(QStringLiteral("description")), d.string(QStringLiteral("body")),
        d.string(QStringLiteral("rationale")),   d.stringArray(QStringLiteral("lessonIds")),
    };
    return d.finish(std::move(draft));
}

Decoded<SkillProposal> decodeProposal(const QJsonValue& value, const QString& path) {
    JsonDecoder d(value, path);
    SkillProposal proposal;
    proposal.id = d.string(QStringLiteral("id"));
    const QJsonObject draft = d.object(QStringLiteral("draft"));
    proposal.existingBody = d.optionalString(QStringLiteral("existingBody"));
    proposal.status = d.enumeration<SkillProposal::Status>(QStringLiteral("status"));
    proposal.createdAt = d.date(QStringLiteral("createdAt"));
    proposal.source = d.string(QStringLiteral("source"));
    // The reads above are not checked one by one; the decoder is asked once here, before the
    // nested draft gets a decoder of its own.
    if (!d.ok()) {
        return std::unexpected(*d.error());
    }
    auto decodedDraft = decodeDraft(draft, d.pathOf(QStringLiteral("draft")));
    if (!decodedDraft) {
        return std::unexpected(decodedDraft.error());
    }
    proposal.draft = std::move(*decodedDraft);
    return proposal;
}

// The installed skill a draft would replace: same folder name, not a project's.
std::optional<Skill> installedSkill(const QString& skillId, const QString& workingDirectory) {
    // The first match wins. A project's skill of the same folder name is passed over, so it is
    // never taken for the one being replaced.
    for (const Skill& skill : SkillsStorage::loadSkills(workingDirectory)) {
        if (skill.baseId() == skillId && skill.scope != Skill::Scope::project) {
            return skill;
        }
    }
    return std::nullopt;
}

bool isPlainFolderName(const QString& name) {
    return !name.isEmpty() && name != QStringLiteral(".") && name != QStringLiteral("..") &&
           !name.contains(u'/');
}

// The only skill ids an approval installs: one lower-case folder name that no
// path trick can turn into another place.
bool isInstallableSkillId(const QString& skillId) {
    // The anchors take in the whole text, so a trailing newline fails too. One to 64 characters
    // pass: "my-skill.2" does, "My-skill", ".hidden" and "a/b" do not. As the first character is a
    // letter or digit, "." and ".." are ruled out.
    static const QRegularExpression pattern(QStringLiteral("\\A[a-z0-9][a-z0-9._-]{0,63}\\z"));
    return pattern.match(skillId).hasMatch();
}

// Whether ~/.tolva/skills/<skillId>, links followed, stays inside the skills folder.
bool resolvesInsideSkillsFolder(const QString& skillId) {
    const QString skills = SkillsStorage::globalSkillsDirectory();
    const std::optional<QString> root = ConfinedFile::realLocationOnceMade(skills);
    const std::optional<QString> target = ConfinedFile::realLocationOnceMade(skills + u'/' + skillId);
    // False when either place cannot be worked out, when the id leads to the skills folder itself,
    // or when a link leads out of it: a skills/notes that links to /tmp/notes is refused.
    return root && target && *target != *root && ConfinedFile::isWithin(*target, *root);
}

} // namespace

QByteArray encodeSkillProposalsJson(const QList<SkillProposal>& proposals) {
    return JsonEncode::compact(JsonEncode::array(proposals, encodeProposal));
}

Decoded<QList<SkillProposal>> decodeSkillProposalsJson(const QByteArray& bytes) {
    const auto parsed = parseJson(bytes);
    if (!parsed) {
        return std::unexpected(parsed.error());
    }
    return decodeJsonArray<SkillProposal>(*parsed, decodeProposal);
}

SkillProposalStore::SkillProposalStore(QString fileURL, UserDefaults& defaults, Now now, QObject* parent)
    : QObject(parent), fileURL_(std::move(fileURL)), defaults_(defaults), now_(std::move(now)) {
    AtomicFile::removeStaleTemporaries(fileURL_, TolvaLogger::persistence());
    auto decoded = readJsonFile<QList<SkillProposal>>(fileURL_, decodeSkillProposalsJson);
    if (decoded) {
        proposals_ = std::move(*decoded);
    } else {
        // The list stays empty, and unreadable_ remembers the file so that save() deals with it
        // before writing over it.
        unreadable_.found(fileURL_, decoded.error(), TolvaLogger::persistence());
    }
}

SkillProposalStore& SkillProposalStore::shared() {
    // Kept for the life of the process, the table too (see LessonStore::shared).
    static auto* const stores = new QHash<QString, SkillProposalStore*>();
    // Looked up on each call, so a changed home folder gets a store of its own and the earlier
    // ones stay as they were.
    const QString path = defaultPath();
    // A reference to the table's slot, null for a new path and filled in below. The table holds
    // pointers, so its growth never moves a store that a caller already refers to.
    SkillProposalStore*& store = (*stores)[path];
    if (!store) {
        store = new SkillProposalStore(path, UserDefaults::standard());
    }
    return *store;
}

QString SkillProposalStore::defaultPath() {
    return Paths::tolvaHome() + QStringLiteral("/skill-proposals.json");
}

QList<SkillProposal> SkillProposalStore::pending() const {
    QList<SkillProposal> waiting;
    std::copy_if(proposals_.cbegin(), proposals_.cend(), std::back_inserter(waiting),
                 [](const SkillProposal& p) { return p.status == SkillProposal::Status::pending; });
    return waiting;
}

QStringList SkillProposalStore::rejectedNames() const {
    QStringList names;
    for (const SkillProposal& proposal : proposals_) {
        if (proposal.status == SkillProposal::Status::rejected) {
            names.append(proposal.draft.name);
        }
    }
    return names;
}

// The first reason that applies is returned, and nothing is changed in that case. The id's form is
// not checked here but in approve().
std::optional<QString> SkillProposalStore::propose(const SkillProposalDraft& draft, const QString& source,
                                                   const QString& workingDirectory) {
    if (pending().size() >= kPendingCap) {
        return QStringLiteral("Proposal queue is full (") + QString::number(kPendingCap) +
               QStringLiteral(" pending) \u2014 review them in the Learning panel first.");
    }
    // Ids are compared without regard to case, so "Notes" and "notes" count as one skill; the
    // draft keeps its own spelling.
    const QString key = draft.skillId.toLower();
    auto sameSkill = [&](SkillProposal::Status status) {
        return std::any_of(proposals_.cbegin(), proposals_.cend(), [&](const SkillProposal& p) {
            return p.status == status && p.draft.skillId.toLower() == key;
        });
    };
    if (sameSkill(SkillProposal::Status::pending)) {
        return QStringLiteral("A proposal for '") + draft.skillId + QStringLiteral("' is already pending.");
    }
    if (sameSkill(SkillProposal::Status::rejected)) {
        return QStringLiteral("A proposal for '") + draft.skillId +
               QStringLiteral("' was previously rejected.");
    }
    SkillProposal proposal;
    proposal.id = Lesson::newShortId();
    proposal.draft = draft;
    // A snapshot of what the draft would replace, left unset when nothing is installed. approve()
    // compares it with what it finds then.
    if (const auto existing = installedSkill(draft.skillId, workingDirectory)) {
        proposal.existingBody = existing->body;
    }
    proposal.createdAt = now_();
    proposal.source = source;
    proposals_.append(proposal);
    save();
    Q_EMIT proposalsChanged();
    return std::nullopt;
}

// Decided proposals are not found, so each is decided at most once. The pointer goes into
// proposals_ and holds only until that list changes.
SkillProposal* SkillProposalStore::findPending(const QString& id) {
    const auto found = std::find_if(proposals_.begin(), proposals_.end(), [&](const SkillProposal& p) {
        return p.id == id && p.status == SkillProposal::Status::pending;
    });
    return found == proposals_.end() ? nullptr : &*found;
}

// Each return of false leaves the proposal pending and emits nothing. The checks come before the
// first write to the skills folder.
bool SkillProposalStore::approve(const QString& id, const QString& workingDirectory) {
    SkillProposal* proposal = findPending(id);
    if (!proposal) {
        return false;
    }
    // A copy, as the proposal pointer is not relied on across the storage calls below.
    const SkillProposalDraft draft = proposal->draft;
    // The pattern goes first: once it has passed, the id holds no slash when it is joined to the
    // folder's path.
    if (!isInstallableSkillId(draft.skillId) || !resolvesInsideSkillsFolder(draft.skillId)) {
        return false;
    }
    std::optional<Skill> skill = installedSkill(draft.skillId, workingDirectory);
    // The user approved a change of what was installed when it was proposed; a
    // skill edited (or made, or removed) since then is not overwritten.
    const std::optional<QString> currentBody = skill ? std::optional(skill->body) : std::nullopt;
    // Two unset values are equal, which is the case of a new skill that is still not there. A body
    // on one side only is a difference, even an empty one.
    if (currentBody != proposal->existingBody) {
        return false;
    }
    if (!skill) {
        if (!isPlainFolderName(draft.skillId)) {
            return false;
        }
        // Creating takes no body; the update below writes it, for a new skill and an existing one
        // alike.
        skill = SkillsStorage::createSkill(draft.skillId, draft.name, draft.description, Skill::Scope::global,
                                           workingDirectory);
        if (!skill) {
            return false;
        }
    }
    if (!SkillsStorage::updateSkill(*skill, draft.name, draft.description, draft.body)) {
        return false;
    }
    // The whole set is read, added to and stored again, so the other entries survive. A skill
    // already in it stays there once.
    QSet<QString> allowlist = SkillsSettingsStorage::loadAllowlist(defaults_);
    allowlist.insert(QStringLiteral("global:") + draft.skillId);
    SkillsSettingsStorage::storeAllowlist(allowlist, defaults_);
    // The skills storage may have looked at the list; find the proposal again.
    if (SkillProposal* approved = findPending(id)) {
        approved->status = SkillProposal::Status::approved;
    }
    // A failed save is only logged, so true says that the skill was written and enabled, not that
    // the proposals file was.
    save();
    Q_EMIT proposalsChanged();
    return true;
}

// An unknown or already decided id does nothing and emits no signal. The rejected entry is kept,
// since propose() and rejectedNames() look for it.
void SkillProposalStore::reject(const QString& id) {
    if (SkillProposal* proposal = findPending(id)) {
        proposal->status = SkillProposal::Status::rejected;
        save();
        Q_EMIT proposalsChanged();
    }
}

void SkillProposalStore::save() {
    // While the unreadable file cannot be moved aside nothing is written, so its content is not
    // lost. The change stays in memory, and the next save tries again.
    if (!unreadable_.cleared(fileURL_, TolvaLogger::persistence())) {
        qCWarning(TolvaLogger::persistence, "SkillProposalStore save failed: %s",
                  "the unreadable proposals file could not be moved aside");
        return;
    }
    if (const auto written = AtomicFile::write(fileURL_, encodeSkillProposalsJson(proposals_)); !written) {
        qCWarning(TolvaLogger::persistence, "SkillProposalStore save failed: %s",
                  qUtf8Printable(written.error()));
    }
}

} // namespace tolva

#include "moc_skill_proposal.cpp"
