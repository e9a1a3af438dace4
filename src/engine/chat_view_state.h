#pragma once

#include "core/agent_mode.h"
#include "core/conversation.h"
#include "core/exec_approvals.h"
#include "core/tool_call_status.h"
#include "engine/run/follow_up_generator.h"
#include "engine/run/run_sink.h"
#include "engine/run/stream_metrics.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

namespace tolva {

// What the chat shows as it goes and the views read: the conversation on
// screen, the composer, the live answer and thinking of the run in progress,
// its steps and tool calls, its failures and follow-ups, the search in the
// messages, the project folder and the agent mode. Each value notifies when it changes. A view that reads no
// more than this takes it rather than the whole view model (ChatViewModel, its one implementation). GUI
// thread only.
class ChatViewState : public QObject, protected RunSink {
    Q_OBJECT

    Q_PROPERTY(std::optional<tolva::Conversation> currentConversation READ currentConversation WRITE
                   setCurrentConversation NOTIFY currentConversationChanged)
    Q_PROPERTY(QString userInput READ userInput WRITE setUserInput NOTIFY userInputChanged)
    Q_PROPERTY(bool isLoading READ isLoading WRITE setIsLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(std::optional<QString> errorMessage READ errorMessage WRITE setErrorMessage NOTIFY
                   errorMessageChanged)
    Q_PROPERTY(QString streamingContent READ streamingContent WRITE setStreamingContent NOTIFY
                   streamingContentChanged)
    Q_PROPERTY(std::optional<QString> importExportMessage READ importExportMessage WRITE
                   setImportExportMessage NOTIFY importExportMessageChanged)
    Q_PROPERTY(
        QString thinkingContent READ thinkingContent WRITE setThinkingContent NOTIFY thinkingContentChanged)
    Q_PROPERTY(bool isThinking READ isThinking WRITE setIsThinking NOTIFY isThinkingChanged)
    Q_PROPERTY(QList<tolva::ToolCallStatus> activeToolCalls READ activeToolCalls WRITE setActiveToolCalls
                   NOTIFY activeToolCallsChanged)
    // Writing the property only moves the activity log; setWorkingDirectory() switches the project.
    Q_PROPERTY(QString workingDirectory READ workingDirectory WRITE assignWorkingDirectory NOTIFY
                   workingDirectoryChanged)
    Q_PROPERTY(tolva::AgentMode agentMode READ agentMode WRITE setAgentMode NOTIFY agentModeChanged)
    Q_PROPERTY(std::optional<int> currentAgentStep READ currentAgentStep WRITE setCurrentAgentStep NOTIFY
                   currentAgentStepChanged)
    Q_PROPERTY(std::optional<int> currentAgentStepMax READ currentAgentStepMax WRITE setCurrentAgentStepMax
                   NOTIFY currentAgentStepMaxChanged)
    Q_PROPERTY(bool isPaused READ isPaused WRITE setIsPaused NOTIFY isPausedChanged)
    Q_PROPERTY(tolva::StreamMetrics* streamMetrics READ streamMetrics CONSTANT)
    Q_PROPERTY(QList<tolva::FollowUpSuggestion> followUpSuggestions READ followUpSuggestions WRITE
                   setFollowUpSuggestions NOTIFY followUpSuggestionsChanged)
    Q_PROPERTY(std::optional<QString> streamErrorPartialContent READ streamErrorPartialContent WRITE
                   setStreamErrorPartialContent NOTIFY streamErrorPartialContentChanged)
    Q_PROPERTY(std::optional<QString> streamErrorMessage READ streamErrorMessage WRITE setStreamErrorMessage
                   NOTIFY streamErrorMessageChanged)
    Q_PROPERTY(QList<tolva::SystemRunHistoryEntry> systemRunHistory READ systemRunHistory WRITE
                   setSystemRunHistory NOTIFY systemRunHistoryChanged)
    Q_PROPERTY(bool undoSendAvailable READ undoSendAvailable WRITE setUndoSendAvailable NOTIFY
                   undoSendAvailableChanged)
    Q_PROPERTY(int scrollToBottomTrigger READ scrollToBottomTrigger WRITE setScrollToBottomTrigger NOTIFY
                   scrollToBottomTriggerChanged)
    Q_PROPERTY(QString conversationSearchText READ conversationSearchText WRITE setConversationSearchText
                   NOTIFY conversationSearchTextChanged)
    Q_PROPERTY(bool conversationSearchVisible READ conversationSearchVisible WRITE
                   setConversationSearchVisible NOTIFY conversationSearchVisibleChanged)
    // The messages the message list shows; they change with the current conversation.
    Q_PROPERTY(QList<tolva::Message> filteredMessages READ filteredMessages NOTIFY currentConversationChanged)

public:
    // The working copy on screen; syncConversation() writes it back into the list.
    const std::optional<Conversation>& currentConversation() const { return currentConversation_; }
    void setCurrentConversation(std::optional<Conversation> conversation);
    const QString& userInput() const { return userInput_; }
    void setUserInput(const QString& text);
    // Paths of the files attached in the composer; sendMessage() folds them into
    // the user message and clears them once the message is sent.
    const QStringList& pendingAttachments() const { return pendingAttachments_; }
    void setPendingAttachments(const QStringList& paths);
    bool isLoading() const { return isLoading_; }
    void setIsLoading(bool loading);
    const std::optional<QString>& errorMessage() const { return errorMessage_; }
    void setErrorMessage(const std::optional<QString>& message) override;
    const QString& streamingContent() const { return streamingContent_; }
    void setStreamingContent(const QString& content) override;
    const std::optional<QString>& importExportMessage() const { return importExportMessage_; }
    void setImportExportMessage(const std::optional<QString>& message);
    const QString& thinkingContent() const { return thinkingContent_; }
    void setThinkingContent(const QString& content) override;
    bool isThinking() const { return isThinking_; }
    void setIsThinking(bool thinking) override;
    const QList<ToolCallStatus>& activeToolCalls() const { return activeToolCalls_; }
    void setActiveToolCalls(const QList<ToolCallStatus>& calls);
    // The project folder; empty when there is none.
    const QString& workingDirectory() const { return workingDirectory_; }
    // Sets the folder and points the activity log at it, nothing more.
    void assignWorkingDirectory(const QString& folder);
    // Stored under "AgentMode" on every assignment.
    AgentMode agentMode() const { return agentMode_; }
    void setAgentMode(AgentMode mode);
    const std::optional<int>& currentAgentStep() const { return currentAgentStep_; }
    void setCurrentAgentStep(const std::optional<int>& step) override;
    const std::optional<int>& currentAgentStepMax() const { return currentAgentStepMax_; }
    void setCurrentAgentStepMax(const std::optional<int>& step) override;
    bool isPaused() const { return isPaused_; }
    void setIsPaused(bool paused);
    virtual StreamMetrics* streamMetrics() = 0;
    const QList<FollowUpSuggestion>& followUpSuggestions() const { return followUpSuggestions_; }
    void setFollowUpSuggestions(const QList<FollowUpSuggestion>& suggestions) override;
    const std::optional<QString>& streamErrorPartialContent() const { return streamErrorPartialContent_; }
    void setStreamErrorPartialContent(const std::optional<QString>& content);
    const std::optional<QString>& streamErrorMessage() const { return streamErrorMessage_; }
    void setStreamErrorMessage(const std::optional<QString>& message);
    // What kind of failure the stream error is ("Rate limit reached", "Server
    // error", "Connection lost", "Stream interrupted", "API key missing",
    // "Request failed"); set
    // together with, and before, streamErrorMessage.
    const QString& streamErrorTitle() const { return streamErrorTitle_; }
    // While a failed request waits to be tried again: "Retrying (2 of 3) after
    // HTTP 500…"; none otherwise.
    const std::optional<QString>& retryNote() const { return retryNote_; }
    // The turn streaming now has grown past kLiveAnswerLimit: the live answer
    // shows it as far as that, and the stored answer will hold all of it. False
    // again once the stream has ended.
    bool isLiveAnswerCut() const { return liveAnswerCut_; }
    const QList<SystemRunHistoryEntry>& systemRunHistory() const { return systemRunHistory_; }
    void setSystemRunHistory(const QList<SystemRunHistoryEntry>& history);
    // The last send can still be taken back.
    bool undoSendAvailable() const { return undoSendAvailable_; }
    void setUndoSendAvailable(bool available);
    // Raised by one whenever the message list should scroll to its end.
    int scrollToBottomTrigger() const { return scrollToBottomTrigger_; }
    void setScrollToBottomTrigger(int trigger);
    const QString& conversationSearchText() const { return conversationSearchText_; }
    void setConversationSearchText(const QString& text);
    bool conversationSearchVisible() const { return conversationSearchVisible_; }
    void setConversationSearchVisible(bool visible);
    // Linear conversations by time (stored order among equal times); threaded and
    // branched ones as the active thread shows them.
    QList<Message> filteredMessages() const;

Q_SIGNALS:
    void currentConversationChanged();
    void userInputChanged();
    void pendingAttachmentsChanged();
    void isLoadingChanged();
    void errorMessageChanged();
    void streamingContentChanged();
    void importExportMessageChanged();
    void thinkingContentChanged();
    void isThinkingChanged();
    void activeToolCallsChanged();
    void workingDirectoryChanged();
    void agentModeChanged();
    void currentAgentStepChanged();
    void currentAgentStepMaxChanged();
    void isPausedChanged();
    void followUpSuggestionsChanged();
    void streamErrorPartialContentChanged();
    void streamErrorMessageChanged();
    void retryNoteChanged();
    void liveAnswerCutChanged();
    void systemRunHistoryChanged();
    void undoSendAvailableChanged();
    void scrollToBottomTriggerChanged();
    void conversationSearchTextChanged();
    void conversationSearchVisibleChanged();

protected:
    explicit ChatViewState(QObject* parent) : QObject(parent) {}

    // Assigns and notifies when the value differs.
    template<typename T, typename U, typename Owner>
    bool publish(T& member, U&& value, void (Owner::*changed)()) {
        if (member == value) {
            return false;
        }
        member = std::forward<U>(value);
        Q_EMIT(static_cast<Owner*>(this)->*changed)();
        return true;
    }

    // The composer's text has changed.
    virtual void userInputEdited() = 0;
    // The folder or the mode has been assigned, the same one again included.
    virtual void workingDirectoryAssigned(const QString& folder) = 0;
    virtual void agentModeAssigned(AgentMode mode) = 0;

    void setRetryNote(const std::optional<QString>& note) override;
    void setLiveAnswerCut(bool cut) override;

    std::optional<Conversation> currentConversation_;
    QString userInput_;
    QStringList pendingAttachments_;
    bool isLoading_ = false;
    std::optional<QString> errorMessage_;
    QString streamingContent_;
    std::optional<QString> importExportMessage_;
    QString thinkingContent_;
    bool isThinking_ = false;
    QList<ToolCallStatus> activeToolCalls_;
    QString workingDirectory_;
    AgentMode agentMode_ = AgentMode::plan;
    std::optional<int> currentAgentStep_;
    std::optional<int> currentAgentStepMax_;
    bool isPaused_ = false;
    QList<FollowUpSuggestion> followUpSuggestions_;
    std::optional<QString> streamErrorPartialContent_;
    std::optional<QString> streamErrorMessage_;
    QString streamErrorTitle_;
    std::optional<QString> retryNote_;
    bool liveAnswerCut_ = false;
    QList<SystemRunHistoryEntry> systemRunHistory_;
    bool undoSendAvailable_ = false;
    int scrollToBottomTrigger_ = 0;
    QString conversationSearchText_;
    bool conversationSearchVisible_ = false;
};

} // namespace tolva
