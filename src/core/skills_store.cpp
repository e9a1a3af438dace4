/*
 * Finds, parses, creates, rewrites and seeds skills kept as one SKILL.md per folder. Listing walks
 * the global folder and then the project's, sending each file through parseSkill() or into the
 * list of unreadable ones. Creating and updating both build their text with skillFileText() and
 * write it through ConfinedFile, which is given the skills folder the file belongs in. Nothing is
 * cached between calls, so the files on disk are the only state, and a caller sees a change by
 * listing again.
 */
#include "core/skills_store.h"

#include "core/confined_file.h"
#include "core/frontmatter.h"
#include "core/standardized_path.h"
#include "os/paths.h"
#include "os/tolva_logger.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>

// The resource is one of this library's objects, linked into a program with the
// code that registers it. Outside any namespace, as its initialiser is.
static void registerBundledSkills() {
    Q_INIT_RESOURCE(tolva_bundled_skills);
}

namespace tolva::SkillsStorage {

namespace {

const QString kFileName = QStringLiteral("SKILL.md");
const QString kResourcePrefix = QStringLiteral("skill-");
const QString kResourceSuffix = QStringLiteral(".md");

// A run of breaks becomes one space, so "a\r\nb" gives "a b" and not two spaces.
QString singleLine(const QString& text) {
    static const QRegularExpression lineBreaks(
        QStringLiteral("[\\n\\x{000B}\\f\\r\\x{0085}\\x{2028}\\x{2029}]+"));
    QString line = text;
    return line.replace(lineBreaks, QStringLiteral(" "));
}

// A resource's bytes, when they are valid UTF-8.
std::optional<QByteArray> readUtf8(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    QByteArray bytes = file.readAll();
    // Decoding serves only as a test; the original bytes are returned, so the copy written later
    // is identical to the resource.
    return ConfinedFile::decodeUtf8(bytes) ? std::optional(std::move(bytes)) : std::nullopt;
}

// One plain folder name: not a path that could leave the skills folder, not a
// hidden folder, and nothing a system call would cut short or a listing would
// show garbled (NUL and the other control characters).
bool isPlainFolderName(const QString& baseId) {
    const auto control = [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; };
    return !baseId.isEmpty() && !baseId.startsWith(u'.') && !baseId.contains(u'/') &&
           std::ranges::none_of(baseId, control);
}

// For the project scope, the project folder its skills must really lie in.
QString rootOf(Skill::Scope scope, const QString& workingDirectory) {
    return scope == Skill::Scope::project ? standardizedPath(workingDirectory) : QString();
}

void loadFolder(const QString& folder, Skill::Scope scope, const QString& root, SkillListing& listing) {
    const QDir dir(folder);
    if (!dir.exists()) {
        return;
    }
    const QStringList names = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names) {
        const QString skillFolder = dir.filePath(name);
        const QString file = skillFolder + u'/' + kFileName;
        // The root is empty for global skills. For project skills it is the working directory,
        // which the file must lie in as well as in the skills folder.
        const auto text = ConfinedFile::readText(file, folder, ConfinedFile::kMaxTextBytes, root);
        if (text) {
            // A folder without a SKILL.md is skipped silently; other failures are logged and
            // reported, and the loop goes on, so one damaged file does not hide the rest.
            listing.skills.append(parseSkill(*text, skillFolder, scope));
        } else if (text.error() != ConfinedFile::ReadFailure::missing) {
            const UnreadableSkill unreadable{.file = file, .scope = scope, .failure = text.error()};
            qCWarning(TolvaLogger::skills).noquote()
                << QStringLiteral("Skill left out: %1").arg(unreadable.description());
            listing.unreadable.append(unreadable);
        }
    }
}

QString folderForScope(Skill::Scope scope, const QString& workingDirectory) {
    return scope == Skill::Scope::project ? projectSkillsDirectory(workingDirectory)
                                          : globalSkillsDirectory();
}

} // namespace

QString globalSkillsDirectory() {
    return Paths::tolvaHome() + QStringLiteral("/skills");
}

QString projectSkillsDirectory(const QString& workingDirectory) {
    if (workingDirectory.isEmpty()) {
        // This is not a directory, so nothing can exist or be created below it, whereas an empty
        // prefix would point at "/.tolva/skills".
        return QStringLiteral("/dev/null");
    }
    return standardizedPath(workingDirectory) + QStringLiteral("/.tolva/skills");
}

QString skillFileText(const QString& name, const QString& description, const QString& body,
                      const QStringList& otherFrontmatter) {
    QString extra;
    for (const QString& line : otherFrontmatter) {
        extra += singleLine(line) + u'\n';
    }
    // Name "Deploy", description "Ships it" and one extra line "version: 2" give "---", "name:
    // Deploy", "description: Ships it", "version: 2", "---", an empty line and the body. The body
    // is written as given, line breaks included.
    return QStringLiteral("---\nname: ") + singleLine(name) + QStringLiteral("\ndescription: ") +
           singleLine(description) + u'\n' + extra + QStringLiteral("---\n\n") + body;
}

QStringList otherFrontmatterLines(const QString& text) {
    const auto split = splitAtFrontmatterEnd(text);
    if (!split) {
        return {};
    }
    QStringList lines = split->block.split(u'\n');
    // The opening fence is dropped if the block holds it, since skillFileText() writes its own and
    // a second one would end the front matter early.
    if (!lines.isEmpty() && trimmedHorizontalSpace(lines.first()) == u"---") {
        lines.removeFirst();
    }
    lines.removeIf([](const QString& line) {
        // Trimming means that indented name and description lines are dropped too. The two keys
        // must go because skillFileText() adds the new values, and keeping the old lines would
        // give the keys twice.
        const QString trimmed = trimmedHorizontalSpace(line);
        return trimmed.startsWith(u"name:") || trimmed.startsWith(u"description:");
    });
    return lines;
}

bool skillExists(const QString& baseId, Skill::Scope scope, const QString& workingDirectory) {
    if (scope == Skill::Scope::project && workingDirectory.isEmpty()) {
        return false;
    }
    // The name is checked before a path is built from it, so "../x" never reaches the file system.
    return isPlainFolderName(baseId) && ConfinedFile::itemExists(folderForScope(scope, workingDirectory) +
                                                                 u'/' + baseId + u'/' + kFileName);
}

Skill parseSkill(const QString& text, const QString& folder, Skill::Scope scope) {
    const QString folderName = QFileInfo(folder).fileName();
    const auto split = splitAtFrontmatterEnd(text);
    // Without a complete front matter the whole text is searched for the two keys, and the body
    // stays empty. The id comes from the folder and not from the name: a project folder "deploy"
    // gives "project:deploy" whatever its front matter says.
    const QString block = split ? split->block : text;
    return Skill{
        .id = rawValue(scope) + u':' + folderName,
        .name = extractFrontmatterValue(block, u"name").value_or(folderName),
        .description = extractFrontmatterValue(block, u"description").value_or(QString()),
        .path = folder,
        .scope = scope,
        .body = split ? split->rest.trimmed() : QString(),
    };
}

QString UnreadableSkill::description() const {
    return file + u' ' + ConfinedFile::describe(failure);
}

SkillListing listSkills(const QString& workingDirectory) {
    SkillListing listing;
    loadFolder(globalSkillsDirectory(), Skill::Scope::global, QString(), listing);
    if (!workingDirectory.isEmpty()) {
        loadFolder(projectSkillsDirectory(workingDirectory), Skill::Scope::project,
                   rootOf(Skill::Scope::project, workingDirectory), listing);
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Stability matters for equal names: the global skill was loaded first and stays ahead of the
    // project's. The unreadable files are not sorted.
    std::stable_sort(listing.skills.begin(), listing.skills.end(),
                     [&](const Skill& a, const Skill& b) { return collator.compare(a.name, b.name) < 0; });
    return listing;
}

QList<Skill> loadSkills(const QString& workingDirectory) {
    return listSkills(workingDirectory).skills;
}

std::optional<Skill> createSkill(const QString& baseId, const QString& name, const QString& description,
                                 Skill::Scope scope, const QString& workingDirectory) {
    if ((scope == Skill::Scope::project && workingDirectory.isEmpty()) || !isPlainFolderName(baseId)) {
        return std::nullopt;
    }
    const QString skillsFolder = folderForScope(scope, workingDirectory);
    const QString folder = skillsFolder + u'/' + baseId;
    // Tests for the SKILL.md and not for the folder, so a folder that holds only other files can
    // still become a skill.
    if (skillExists(baseId, scope, workingDirectory)) {
        qCWarning(TolvaLogger::skills).noquote()
            << QStringLiteral("Did not create skill %1: its SKILL.md exists").arg(folder);
        return std::nullopt;
    }
    const QString finalDescription =
        description.isEmpty() ? QStringLiteral("Instructions for ") + name + u'.' : description;
    const QString body = QStringLiteral("# ") + name + QStringLiteral("\n\nAdd your instructions here.");
    const QString text = skillFileText(name, finalDescription, body);
    if (!ConfinedFile::write(folder + u'/' + kFileName, skillsFolder, text.toUtf8(),
                             rootOf(scope, workingDirectory))) {
        return std::nullopt;
    }
    // Parsing the text just written, instead of filling the fields from the arguments, gives the
    // caller what a later listing would read, for example a name whose line breaks have become
    // spaces.
    return parseSkill(text, folder, scope);
}

bool updateSkill(const Skill& skill, const QString& newName, const QString& newDescription,
                 const QString& newBody) {
    const auto fail = [](const QString& reason) {
        qCCritical(TolvaLogger::skills).noquote() << QStringLiteral("Failed to update skill: %1").arg(reason);
        return false;
    };
    // Checked before the write, so that a skill deleted in the meantime is reported as gone and
    // not brought back.
    if (!QFileInfo(skill.path).isDir()) {
        return fail(QStringLiteral("the skill folder %1 no longer exists").arg(skill.path));
    }
    // The parent of the skill's own folder bounds the read and the write: ".../skills/deploy"
    // gives ".../skills".
    const QString skillsFolder = QFileInfo(skill.path).absolutePath();
    const QString file = skill.path + u'/' + kFileName;
    // Keys this system does not write (a licence, a version) stay as they were.
    const auto current = ConfinedFile::readText(file, skillsFolder);
    // The old text must be read before the write below replaces it.
    const QStringList kept = current ? otherFrontmatterLines(*current) : QStringList();
    const auto written = ConfinedFile::write(file, skillsFolder,
                                             skillFileText(newName, newDescription, newBody, kept).toUtf8());
    return written ? true : fail(written.error());
}

void seedBundledSkillsIfNeeded(const QString& resources) {
    // The static's initialiser runs on the first call only, and it must come before the folder of
    // resources is looked up, or the bundled files might not be found.
    static const bool registered = (registerBundledSkills(), true);
    (void)registered;
    const QString skillsFolder = globalSkillsDirectory();
    QDir().mkpath(skillsFolder);
    const QDir source(resources);
    if (!source.exists()) {
        return;
    }
    const QStringList names = source.entryList(QDir::Files, QDir::Name);
    for (const QString& name : names) {
        // The length test rejects "skill-.md", which has both affixes but no base id between them.
        if (!name.startsWith(kResourcePrefix) || !name.endsWith(kResourceSuffix) ||
            name.size() <= kResourcePrefix.size() + kResourceSuffix.size()) {
            continue;
        }
        // "skill-documentation.md" has 22 characters; less 6 for the prefix and 3 for the suffix,
        // 13 remain: "documentation".
        const QString baseId = name.sliced(kResourcePrefix.size(),
                                           name.size() - kResourcePrefix.size() - kResourceSuffix.size());
        const QString folder = skillsFolder + u'/' + baseId;
        // The folder decides, not its SKILL.md: a user who removes only the file keeps it removed,
        // while a skill whose whole folder was deleted is copied again on the next call.
        if (ConfinedFile::itemExists(folder)) {
            continue;
        }
        // Read before the folder is made: an empty folder would block this skill for good.
        const auto text = readUtf8(source.filePath(name));
        // One resource that cannot be read or is not valid UTF-8 is passed over, and the others
        // are still copied.
        if (!text) {
            continue;
        }
        (void)ConfinedFile::write(folder + u'/' + kFileName, skillsFolder, *text);
    }
}

} // namespace tolva::SkillsStorage
