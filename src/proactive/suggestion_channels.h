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
    // Someone would see what it delivers now; a channel that reaches nobody is
    // not offered.
    virtual bool isReachable() const { return true; }
    virtual QCoro::Task<DeliveryResult> deliver(ProactiveSuggestion suggestion) = 0;
};

// The user interface's side of the in-app channels: their announcements are
// in-app notifications, shown by whatever receives the name.
class InAppSuggestionSink {
public:
    virtual ~InAppSuggestionSink() = default;
    // Something shows the in-app notification `name` now.
    virtual bool hasReceiver(const QString& name) const = 0;
    // Announces it; false when nothing showed it.
    virtual bool post(const QString& name, const QVariantMap& userInfo) = 0;

    // Reaches nothing: no in-app channel is offered.
    static InAppSuggestionSink& none();
};

// A channel that announces in the application's own window: delivered only
// when a receiver showed it, reachable only while there is one.
class InAppChannel : public SuggestionChannel {
public:
    explicit InAppChannel(InAppSuggestionSink& sink) : sink_(sink) {}
    bool canDeliver(const UrgencyLevel&) const override { return true; }
    bool isReachable() const override { return sink_.hasReceiver(notificationName()); }
    QCoro::Task<DeliveryResult> deliver(ProactiveSuggestion suggestion) override;

protected:
    virtual QString notificationName() const = 0;
    virtual QVariantMap userInfo(const ProactiveSuggestion& suggestion) const = 0;

private:
    InAppSuggestionSink& sink_;
};

// "TolvaProactiveSuggestion" with the title, detail and icon.
class BannerChannel final : public InAppChannel {
public:
    using InAppChannel::InAppChannel;
    QString id() const override { return QStringLiteral("banner"); }
    int priority() const override { return 100; }
    ChannelCapabilities capabilities() const override { return {7}; }

protected:
    QString notificationName() const override { return QStringLiteral("TolvaProactiveSuggestion"); }
    QVariantMap userInfo(const ProactiveSuggestion& suggestion) const override;
};

// "TolvaMenuBarSuggestion" with the title and icon.
class MenuBarChannel final : public InAppChannel {
public:
    using InAppChannel::InAppChannel;
    QString id() const override { return QStringLiteral("menubar"); }
    int priority() const override { return 60; }
    ChannelCapabilities capabilities() const override { return {5}; }

protected:
    QString notificationName() const override { return QStringLiteral("TolvaMenuBarSuggestion"); }
    QVariantMap userInfo(const ProactiveSuggestion& suggestion) const override;
};

// "TolvaPopoverSuggestion" with the title and prompt.
class PopoverChannel final : public InAppChannel {
public:
    using InAppChannel::InAppChannel;
    QString id() const override { return QStringLiteral("popover"); }
    int priority() const override { return 40; }
    ChannelCapabilities capabilities() const override { return {3}; }

protected:
    QString notificationName() const override { return QStringLiteral("TolvaPopoverSuggestion"); }
    QVariantMap userInfo(const ProactiveSuggestion& suggestion) const override;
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
    // Reachable channels only.
    QList<std::shared_ptr<SuggestionChannel>> resolveChannels(const UrgencyLevel& urgency,
                                                              bool appInForeground) const;
    qsizetype count() const { return channels_.size(); }

private:
    QHash<QString, std::shared_ptr<SuggestionChannel>> channels_;
    // Registration order, so equal priorities sort the same way every time.
    QStringList order_;
};

} // namespace tolva
