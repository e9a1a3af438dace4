#pragma once

#include "engine/chat_view_state.h"

#include <QObject>
#include <QString>
#include <QUuid>
#include <optional>

namespace tolva {

class ConversationList;

// What the chat's widgets ask of the view model beyond what it shows: send,
// retry, stop, open and select. A widget that does no more than read the view
// state and give these commands takes this rather than the whole view model
// (ChatViewModel, its one implementation). GUI thread only.
class ChatCommands : public ChatViewState {
    Q_OBJECT

public:
    // ---- sending, resuming and retrying ----

    // Sends the composer's text, trimmed, as a user message of the current
    // conversation and starts a run for it. Blank text does nothing; without a
    // provider, or offline with a remote provider, errorMessage says why and the
    // composer keeps the text. A send supersedes a run in progress: that run is
    // cancelled, and the new one starts once it has returned, so no two runs ever
    // work at once, whoever calls (the composer, the question grid, the daemon).
    virtual void sendMessage() = 0;
    // Sends `prompt` as sendMessage() does, for a caller other than the composer
    // (a panel, quick chat, a repeated request): whatever the user had typed or
    // attached but not sent comes back into the composer afterwards.
    virtual void sendPrompt(const QString& prompt) = 0;
    // Drops the answer at the end of the current conversation (its trailing
    // assistant and tool messages) and runs again.
    virtual void retryLastMessage() = 0;
    // Continues a paused run from the conversation as it stands.
    virtual void resumeAgent() = 0;
    // Stops the run held: cancels it, denies the approvals it waits for, and
    // leaves the view model idle and unpaused.
    virtual void cancelCurrentRun() = 0;
    // Takes back the last send while the offer stands and the message it added
    // is still the last of its conversation, whichever conversation is on screen:
    // stops the run that send started (no other) and puts the text back into the
    // composer, or into the conversation's draft when another one is shown.
    virtual void undoSend() = 0;

    // ---- conversations, threads and branches ----

    // In sidebar order; the conversations not open or running are not decoded.
    virtual const ConversationList& conversations() const = 0;
    // A fresh "New Chat" first in the list and current, the composer emptied and
    // the file saved at once.
    virtual void createNewConversation() = 0;
    // What the New Chat actions and requests from outside ask for: a new
    // conversation, or the current one when it has no message yet (its
    // composer emptied), so asking twice leaves no empty chat behind.
    virtual void openNewChat() = 0;
    // Keeps the composer's text as the draft of the conversation left and shows
    // the draft of the one selected. Nothing is saved. A listed conversation
    // whose messages are still in the file, passed without them, is opened from
    // there: decoded on a worker, then selected, unless another selection (or a
    // new or duplicated conversation) came first.
    virtual void selectConversation(const Conversation& conversation) = 0;
    // Removes every conversation with its id, and its draft; the first remaining
    // one becomes current when it was (once decoded, should it need to be; none
    // is current meanwhile). Saves at once.
    virtual void deleteConversation(const Conversation& conversation) = 0;
    // Takes the title exactly as given. A conversation not in the list changes
    // nothing. Saves at once.
    virtual void renameConversation(const Conversation& conversation, const QString& title) = 0;
    // A linear copy ("Copy of <title>") first in the list and current; its
    // messages get fresh ids and their links follow them. Saves at once. A
    // listed conversation not decoded is copied once a worker has decoded it.
    virtual void duplicateConversation(const Conversation& conversation) = 0;
    // Replaces the text of one of the user's messages; nothing is sent again.
    virtual void editUserMessage(const QUuid& messageId, const QString& newContent) = 0;
    // Both do nothing, and sync nothing, when the message is not in the current
    // conversation.
    virtual void createThread(const QUuid& fromMessageId, const std::optional<QString>& name) = 0;
    virtual void createBranch(const QUuid& fromMessageId, const QString& name) = 0;
    // Sets or clears the current conversation's active thread and syncs it.
    virtual void setActiveThread(const std::optional<QUuid>& threadId) = 0;
    // Copies the current conversation into the list and writes the file once no
    // further sync has come for a short quiet time.
    virtual void syncConversation() = 0;

    // ---- the project and the conversations' files ----

    // The user's own choice of project in the window: the folder becomes the
    // project and is accepted, so the daemon may work its goals.
    virtual void openProject(const QString& folder) = 0;
    // The folder an outside request proposed as the project of the current
    // conversation; the first send in that conversation makes it the project.
    virtual std::optional<QString> proposedWorkingDirectory() const = 0;
    // Each shows its panel and, once the user confirms a file, exports or
    // imports; a cancelled panel does nothing. The Markdown export of the
    // current conversation exports that one alone (none while there is none).
    virtual void runExportJSONPanel() = 0;
    virtual void runExportMarkdownPanel(bool onlyCurrent) = 0;
    virtual void runImportPanel() = 0;

Q_SIGNALS:
    void conversationsChanged();
    // The proposal was made or taken up; a change of conversation may also show or
    // hide it (currentConversationChanged).
    void proposedWorkingDirectoryChanged();

protected:
    explicit ChatCommands(QObject* parent) : ChatViewState(parent) {}
};

} // namespace tolva
