#pragma once

class QObject;

namespace tolva {

class ChatViewModel;
class EventBus;
class LayoutOptions;

// The main window's answers to the notifications that act on the chat without
// filling the composer: the system notification's Approve and Deny, "run
// again" and the side bar toggle of the View menu. The requests that do fill it
// are OutsideRequests'. A notification whose user information is missing, of
// another type or names nothing loaded changes nothing.
namespace NotificationHandlers {

// Observes the names until `context` is destroyed.
void observe(EventBus& bus, ChatViewModel& viewModel, LayoutOptions& layoutOptions, const QObject* context);

} // namespace NotificationHandlers

} // namespace tolva
