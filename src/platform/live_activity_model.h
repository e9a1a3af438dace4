#pragma once

#include "core/raw_enum.h"
#include "os/date.h"

#include <QObject>
#include <QString>
#include <optional>

namespace tolva {

// The fixed attributes of one agent task shown as a live activity. Nothing
// fills or shows these yet; they are the shape such a display would use.
struct AgentTaskAttributes {
    enum class AgentStatus { running, paused, completed, failed };

    struct ContentState {
        QString currentStep;
        int stepNumber = 0;
        int totalSteps = 0;
        AgentStatus status = AgentStatus::running;
        int elapsedSeconds = 0;

        bool operator==(const ContentState&) const = default;
    };

    QString conversationId;
    QString conversationTitle;
    QString modelName;
    Date startedAt;

    bool operator==(const AgentTaskAttributes&) const = default;
};

template<> struct RawValues<AgentTaskAttributes::AgentStatus> {
    using S = AgentTaskAttributes::AgentStatus;
    static constexpr std::pair<S, std::u16string_view> table[] = {{S::running, u"running"},
                                                                  {S::paused, u"paused"},
                                                                  {S::completed, u"completed"},
                                                                  {S::failed, u"failed"}};
};

// Mirrors a live activity's state for views; nothing creates it yet.
class LiveActivityManager : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    bool isActivityActive = false;
    QString currentStep;
    int stepNumber = 0;
    int totalSteps = 0;
    AgentTaskAttributes::AgentStatus status = AgentTaskAttributes::AgentStatus::running;
    int elapsedSeconds = 0;
    QString modelName;
    QString conversationTitle;
    std::optional<Date> startTime;
};

} // namespace tolva
