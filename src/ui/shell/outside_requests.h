#pragma once

#include <QString>
#include <QStringList>

class QObject;

namespace tolva {

class ChatViewModel;
class EventBus;

// The receivers of the requests that reach the chat from outside the window:
// tolva:// links, the command-line verbs and the launcher's actions. Whoever
// sent them, they come from outside the user's own typing, so each one opens a
// new conversation with its text in the composer and sends nothing: the user
// reads it and sends. A request without usable text is ignored; an agent task's
// folder, when it resolves to an existing folder, is proposed with the new
// conversation and becomes the project only when the user sends; a
// conversation to open must be loaded already. A conversation file is imported
// and shown, or the chat says why it could not be.
namespace OutsideRequests {

// "Please analyze the following file(s):" and one "- `path`" line per path.
QString filePrompt(const QStringList& paths);

// Observes the requests until `context` is destroyed.
void observe(EventBus& bus, ChatViewModel& viewModel, const QObject* context);

} // namespace OutsideRequests

} // namespace tolva
