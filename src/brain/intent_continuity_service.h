#pragma once

#include "core/json_coding.h"
#include "core/raw_enum.h"
#include "os/date.h"
#include "os/unreadable_file.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>

namespace tolva {

enum class IntentStatus { active, paused, completed, abandoned };

template<> struct RawValues<IntentStatus> {
    static constexpr std::pair<IntentStatus, std::u16string_view> table[] = {
        {IntentStatus::active, u"active"},
        {IntentStatus::paused, u"paused"},
        {IntentStatus::completed, u"completed"},
        {IntentStatus::abandoned, u"abandoned"},
    };
};

struct IntentMilestone {
    QUuid id;
    QString title;
    bool isCompleted = false;
    std::optional<Date> completedAt;
    // The conversation in which it was ticked off.
    std::optional<QString> conversationId;

    bool operator==(const IntentMilestone&) const = default;
};

// A goal the user pursues in a project over several runs.
struct UserIntent {
    QUuid id;
    QString goal;
    QString context;
    IntentStatus status = IntentStatus::active;
    QList<IntentMilestone> milestones;
    Date createdAt;
    Date updatedAt;
    Date lastSessionAt;
    // Runs that worked on it, the one that created it included.
    qint64 sessionCount = 0;
    QStringList tags;

    bool operator==(const UserIntent&) const = default;

    // Completed milestones over all of them; 0 without milestones.
    double progress() const;
    QString progressSummary() const;
    // "12 minutes ago", "3 hours ago", "2 days ago", as of `now`.
    QString timeSinceLastSession(Date now) const;
    // The block the system prompt carries while the intent is active.
    QString promptFragment(Date now) const;
};

// The goal and checklist read out of a request.
struct ExtractedIntent {
    QString goal;
    QStringList milestones;

    bool operator==(const ExtractedIntent&) const = default;
};

// intents.json: {"intents": [...] newest first, "version": 1}.
QByteArray encodeIntentStoreJson(const QList<UserIntent>& intents);
Decoded<QList<UserIntent>> decodeIntentStoreJson(const QByteArray& bytes);

// Keeps the user's long-running goals for a project across conversations, in
// <project>/.tolva/intents.json. GUI thread only.
//
// A store file that exists but cannot be read or decoded reads as no intents and
// is moved aside, so the next save does not replace what it held.
class IntentContinuityService : public QObject {
    Q_OBJECT

public:
    explicit IntentContinuityService(QObject* parent = nullptr);

    // The first intent of the project that is still active.
    const std::optional<UserIntent>& activeIntent() const { return activeIntent_; }
    // Newest first.
    const QList<UserIntent>& allIntents() const { return allIntents_; }
    const QString& workingDirectory() const { return workingDirectory_; }

    // Remembers the folder and (re)reads its intents.
    void load(const QString& workingDirectory);
    // A new active intent at the front, with one open milestone per title.
    void createIntent(const QString& goal, const QString& context, const QStringList& milestones, Date now);
    // Records a run on the active intent: its new context, the milestones it
    // ticked off (by title text) and those it added. No active intent: nothing.
    void updateActiveIntent(const std::optional<QString>& newContext, const QStringList& completedMilestones,
                            const QStringList& newMilestones, const std::optional<QString>& conversationId,
                            Date now);
    void pauseActiveIntent(Date now);

    // The goal of a request that reads as long-running work, with the numbered or
    // bulleted lines as milestones; none for a small task or no task at all.
    static std::optional<ExtractedIntent> extractIntent(const QString& message);

    static QString intentsFilePath(const QString& folder);

Q_SIGNALS:
    void intentsChanged();

private:
    void replaceInList(const UserIntent& intent);
    void save();

    std::optional<UserIntent> activeIntent_;
    QList<UserIntent> allIntents_;
    QString workingDirectory_;
    UnreadableFile unreadable_;
};

} // namespace tolva
