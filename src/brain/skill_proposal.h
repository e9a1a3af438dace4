#pragma once

#include "brain/skill_proposal_draft.h"
#include "core/json_coding.h"
#include "core/raw_enum.h"
#include "os/date.h"
#include "os/unreadable_file.h"
#include "os/user_defaults.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace tolva {

struct SkillProposal {
    enum class Status { pending, approved, rejected };

    QString id;
    SkillProposalDraft draft;
    // The installed global skill's body when the proposal was made.
    std::optional<QString> existingBody;
    Status status = Status::pending;
    Date createdAt;
    QString source;

    bool operator==(const SkillProposal&) const = default;
};

template<> struct RawValues<SkillProposal::Status> {
    static constexpr std::pair<SkillProposal::Status, std::u16string_view> table[] = {
        {SkillProposal::Status::pending, u"pending"},
        {SkillProposal::Status::approved, u"approved"},
        {SkillProposal::Status::rejected, u"rejected"},
    };
};

// The proposals file: compact, sorted keys, "existingBody" left out when absent;
// strict on reading.
QByteArray encodeSkillProposalsJson(const QList<SkillProposal>& proposals);
Decoded<QList<SkillProposal>> decodeSkillProposalsJson(const QByteArray& bytes);

// Every skill proposal ever queued, in ~/.tolva/skill-proposals.json; at most
// ten wait at a time. Approval writes the skill into the global skills folder
// and enables it. GUI thread only.
//
// A proposals file that exists but does not decode is moved aside before the
// next save.
class SkillProposalStore final : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype kPendingCap = 10;
    using Now = std::function<Date()>;

    SkillProposalStore(QString fileURL, UserDefaults& defaults, Now now = &Date::now,
                       QObject* parent = nullptr);

    // The one store of ~/.tolva/skill-proposals.json (as HOME gives it) over the
    // standard settings, made on first use and kept for the process. GUI thread.
    static SkillProposalStore& shared();
    static QString defaultPath();

    const QList<SkillProposal>& proposals() const { return proposals_; }
    QList<SkillProposal> pending() const;
    // Names, not ids, of the rejected proposals; repeats kept.
    QStringList rejectedNames() const;

    // None when queued, else why not.
    std::optional<QString> propose(const SkillProposalDraft& draft, const QString& source,
                                   const QString& workingDirectory);
    bool approve(const QString& id, const QString& workingDirectory);
    void reject(const QString& id);

Q_SIGNALS:
    void proposalsChanged();

private:
    void save();
    SkillProposal* findPending(const QString& id);

    QString fileURL_;
    UserDefaults& defaults_;
    Now now_;
    QList<SkillProposal> proposals_;
    UnreadableFile unreadable_;
};

} // namespace tolva
