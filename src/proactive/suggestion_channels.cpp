/*
 * Delivers suggestions through in-app announcements or desktop notifications, and chooses which
 * channels may be tried. The registry sorts its channels by priority and keeps those that accept
 * the urgency, suit the foreground state and can reach someone. A chosen channel then turns the
 * suggestion into a map or notice, passes it to its sink or notifier, and reports the outcome as a
 * DeliveryResult.
 */
#include "proactive/suggestion_channels.h"

#include "os/tolva_logger.h"

#include <algorithm>

namespace tolva {

namespace {

const QString kSuggestionId = QStringLiteral("suggestionId");
const QString kTitle = QStringLiteral("title");

// Having no receiver makes every in-app channel unreachable, so resolveChannels() leaves them out;
// one called directly reports unavailable.
class NoInAppSink final : public InAppSuggestionSink {
public:
    bool hasReceiver(const QString&) const override { return false; }
    bool post(const QString&, const QVariantMap&) override { return false; }
};

class UnavailableNotifier final : public SuggestionNotifier {
public:
    // The returned text is an error, so NotificationChannel reports a failed delivery with this
    // reason.
    QCoro::Task<std::optional<QString>> postSuggestion(SuggestionNotice) override {
        co_return QStringLiteral("notifications unavailable");
    }
};

} // namespace

QString DeliveryResult::text() const {
    switch (kind) {
    case Kind::failed:
        return QStringLiteral("failed(%1)").arg(reason);
    case Kind::delivered:
        return QStringLiteral("delivered");
    case Kind::unavailable:
        return QStringLiteral("unavailable");
    }
    return {};
}

SuggestionNotifier& SuggestionNotifier::unavailable() {
    // One shared instance that lives until the program exits, so channels can hold a reference to
    // it.
    static UnavailableNotifier notifier;
    return notifier;
}

InAppSuggestionSink& InAppSuggestionSink::none() {
    static NoInAppSink sink;
    return sink;
}

QCoro::Task<DeliveryResult> InAppChannel::deliver(ProactiveSuggestion suggestion) {
    // Counted only when something showed it: a window closed since the channel
    // was chosen shows nothing.
    const bool shown = sink_.post(notificationName(), userInfo(suggestion));
    co_return shown ? DeliveryResult::delivered() : DeliveryResult{DeliveryResult::Kind::unavailable, {}};
}

QVariantMap BannerChannel::userInfo(const ProactiveSuggestion& suggestion) const {
    return {{kSuggestionId, suggestion.id},
            {kTitle, suggestion.title},
            {QStringLiteral("detail"), suggestion.detail},
            {QStringLiteral("icon"), suggestion.icon}};
}

QVariantMap MenuBarChannel::userInfo(const ProactiveSuggestion& suggestion) const {
    return {{kSuggestionId, suggestion.id},
            {kTitle, suggestion.title},
            {QStringLiteral("icon"), suggestion.icon}};
}

QVariantMap PopoverChannel::userInfo(const ProactiveSuggestion& suggestion) const {
    return {{kSuggestionId, suggestion.id},
            {kTitle, suggestion.title},
            {QStringLiteral("prompt"), suggestion.prompt}};
}

// The suggestion is taken by value, so the coroutine owns its copy and does not depend on the
// caller's object while it waits for the notifier.
QCoro::Task<DeliveryResult> NotificationChannel::deliver(ProactiveSuggestion suggestion) {
    SuggestionNotice notice{
        .title = suggestion.title,
        .body = suggestion.detail,
        .withSound = suggestion.urgency.tier == UrgencyLevel::Tier::critical,
        .userInfo = {{kSuggestionId, suggestion.id},
                     {QStringLiteral("suggestionType"), rawValue(suggestion.type)},
                     {QStringLiteral("prompt"), suggestion.prompt}},
    };
    const std::optional<QString> error = co_await notifier_.postSuggestion(std::move(notice));
    // Any engaged value counts as failure, even an empty string; only nullopt means delivered.
    co_return error ? DeliveryResult::failed(*error) : DeliveryResult::delivered();
}

// The channel must not be null, since its id is read at once. Registering an id again replaces the
// channel but keeps its place in the order.
void SuggestionChannelRegistry::registerChannel(std::shared_ptr<SuggestionChannel> channel) {
    const QString id = channel->id();
    qCDebug(TolvaLogger::proactive, "Channel registered: %s (priority: %d)", qUtf8Printable(id),
            channel->priority());
    if (!channels_.contains(id)) {
        order_.append(id);
    }
    channels_.insert(id, std::move(channel));
}

void SuggestionChannelRegistry::unregister(const QString& id) {
    channels_.remove(id);
    // Both containers must lose the id together: one left in order_ would make sortedChannels()
    // fetch a null pointer and call priority() on it.
    order_.removeAll(id);
}

QList<std::shared_ptr<SuggestionChannel>> SuggestionChannelRegistry::sortedChannels() const {
    QList<std::shared_ptr<SuggestionChannel>> sorted;
    for (const QString& id : order_) {
        sorted.append(channels_.value(id));
    }
    // Highest priority first, with ties in registration order. The four channels declared in the
    // header sort as banner 100, notification 80, menubar 60, popover 40.
    std::ranges::stable_sort(sorted, std::greater<>(),
                             [](const auto& channel) { return channel->priority(); });
    return sorted;
}

QList<std::shared_ptr<SuggestionChannel>>
SuggestionChannelRegistry::resolveChannels(const UrgencyLevel& urgency, bool appInForeground) const {
    QList<std::shared_ptr<SuggestionChannel>> resolved;
    for (const auto& channel : sortedChannels()) {
        // In the background at score 50, the notification channel passes because its capabilities,
        // 10, include bit 8; the banner's 7 do not. At score 30 the notification channel refuses
        // as well, so the result can be empty. Reachability is asked last and holds only for this
        // moment, so delivery may still report unavailable.
        if (channel->canDeliver(urgency) &&
            (appInForeground || channel->capabilities().contains(ChannelCapabilities::background)) &&
            channel->isReachable()) {
            resolved.append(channel);
        }
    }
    return resolved;
}

} // namespace tolva
