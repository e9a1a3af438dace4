#include "ui/shell/suggestion_receivers.h"

#include "proactive/proactive_engine.h"

namespace tolva {

SuggestionReceivers::SuggestionReceivers(EventBus& bus, ProactiveEngine& engine, QObject* parent)
    : QObject(parent), bus_(bus), engine_(engine) {}

void SuggestionReceivers::receive(const QString& name, QObject* receiver, EventBus::Handler show) {
    receivers_[name].append(QPointer(receiver));
    bus_.observe(name, receiver, std::move(show));
}

bool SuggestionReceivers::hasReceiver(const QString& name) const {
    const QList<QPointer<QObject>> receivers = receivers_.value(name);
    return std::ranges::any_of(receivers,
                               [](const QPointer<QObject>& receiver) { return !receiver.isNull(); });
}

bool SuggestionReceivers::post(const QString& name, const QVariantMap& userInfo) {
    if (!hasReceiver(name)) {
        return false;
    }
    // On the GUI thread the receivers have shown it when this returns.
    bus_.post(name, userInfo);
    return true;
}

std::optional<QString> SuggestionReceivers::promptOf(const QString& id) const {
    const std::optional<ProactiveSuggestion> suggestion = engine_.suggestion(id);
    return suggestion ? std::optional(suggestion->prompt) : std::nullopt;
}

void SuggestionReceivers::respond(const QString& id, bool accepted) {
    engine_.respond(id, accepted);
}

} // namespace tolva

#include "moc_suggestion_receivers.cpp"
