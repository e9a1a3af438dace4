#pragma once

#include "proactive/proactive_suggestion.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

namespace tolva {

struct ChannelCapabilities {
    // May deliver while the application is not in the foreground.
    static constexpr int background = 8;
    int rawValue = 0;
    bool contains(int option) const { return (rawValue & option) == option; }
};

struct DeliveryResult {
    enum class Kind { failed, delivered, unavailable };
    Kind kind = Kind::delivered;
    QString reason;

    static DeliveryResult delivered() { return {}; }
    static DeliveryResult failed(QString reason) { return {Kind::failed, std::move(reason)}; }
    QString text() const;
    bool operator==(const DeliveryResult&) const = default;
};

// One way of putting a suggestion before the user.
class SuggestionChannel {
public:
    virtual ~SuggestionChannel() = default;
    virtual QString id() const = 0;
    virtual int priority() const = 0;
    virtual ChannelCapabilities capabilities() const = 0;
    virtual bool canDeliver(const UrgencyLevel& urgency) const = 0;
    virtual QCoro::Task<DeliveryResult> deliver(ProactiveSuggestion suggestion) = 0;
};

// Hands an in-app notification (name, user info) to the application's event bus.
using InAppPoster = std::function<void(const QString& name, const QVariantMap& userInfo)>;

// "TolvaProactiveSuggestion" with the title, detail and icon.
class BannerChannel final : public SuggestionChannel {
public:
    explicit BannerChannel(InAppPoster post) : post_(std::move(post)) {}
    QString id() const override { return QStringLiteral("banner"); }
    int priority() const override { return 100; }
    ChannelCapabilities capabilities() const override { return {7}; }
    bool canDeliver(const UrgencyLevel&) const override { return true; }
    QCoro::Task<DeliveryResult> deliver(ProactiveSuggestion suggestion) override;

private:
    InAppPoster post_;
};

// "TolvaMenuBarSuggestion" with the title and icon.
class MenuBarChannel final : public SuggestionChannel {
public:
    explicit MenuBarChannel(InAppPoster post) : post_(std::move(post)) {}
    QString id() const override { return QStringLiteral("menubar"); }
    int priority() const override { return 60; }
    ChannelCapabilities capabilities() const override { return {5}; }
    bool canDeliver(const UrgencyLevel&) const override { return true; }
    QCoro::Task<DeliveryResult> deliver(ProactiveSuggestion suggestion) override;

private:
    InAppPoster post_;
};

// "TolvaPopoverSuggestion" with the title and prompt.
class PopoverChannel final : public SuggestionChannel {
public:
    explicit PopoverChannel(InAppPoster post) : post_(std::move(post)) {}
    QString id() const override { return QStringLiteral("popover"); }
    int priority() const override { return 40; }
    ChannelCapabilities capabilities() const override { return {3}; }
    bool canDeliver(const UrgencyLevel&) const override { return true; }
    QCoro::Task<DeliveryResult> deliver(ProactiveSuggestion suggestion) override;

private:
    InAppPoster post_;
};

// A desktop notification for a suggestion, as the notification channel asks for it.
struct SuggestionNotice {
    QString title;
    QString body;
    // Critical suggestions sound; the others are silent.
    bool withSound = false;
    // "suggestionId", "suggestionType", "prompt".
    QVariantMap userInfo;
};

// Whoever posts desktop notifications; completes with the reason when it could not.
class SuggestionNotifier {
public:
    virtual ~SuggestionNotifier() = default;
    virtual QCoro::Task<std::optional<QString>> postSuggestion(SuggestionNotice notice) = 0;

    // Posts nothing: "notifications unavailable".
    static SuggestionNotifier& unavailable();
};

// A desktop notification, also while the application is in the background; from score 40.
class NotificationChannel final : public SuggestionChannel {
public:
    explicit NotificationChannel(SuggestionNotifier& notifier) : notifier_(notifier) {}
    QString id() const override { return QStringLiteral("notification"); }
    int priority() const override { return 80; }
    ChannelCapabilities capabilities() const override { return {10}; }
    bool canDeliver(const UrgencyLevel& urgency) const override { return urgency.score >= 40; }
    QCoro::Task<DeliveryResult> deliver(ProactiveSuggestion suggestion) override;

private:
    SuggestionNotifier& notifier_;
};

// The channels by id; picks those that may deliver an urgency now, highest priority first.
class SuggestionChannelRegistry {
public:
    void registerChannel(std::shared_ptr<SuggestionChannel> channel);
    void unregister(const QString& id);
    QList<std::shared_ptr<SuggestionChannel>> sortedChannels() const;
    QList<std::shared_ptr<SuggestionChannel>> resolveChannels(const UrgencyLevel& urgency, bool appInForeground) const;
    qsizetype count() const { return channels_.size(); }

private:
    QHash<QString, std::shared_ptr<SuggestionChannel>> channels_;
    // Registration order, so equal priorities sort the same way every time.
    QStringList order_;
};

} // namespace tolva
