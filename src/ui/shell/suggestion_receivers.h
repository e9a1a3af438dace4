#pragma once

#include "proactive/suggestion_channels.h"
#include "ui/shell/event_bus.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>

namespace tolva {

class ProactiveEngine;

// Where the proactive engine's in-app channels end up: an in-app notification
// name counts as reachable only while a window receives it, and a post counts
// as shown only when one did. The main window's suggestion banner receives
// "TolvaProactiveSuggestion" and answers through here. GUI thread.
class SuggestionReceivers final : public QObject, public InAppSuggestionSink {
    Q_OBJECT

public:
    SuggestionReceivers(EventBus& bus, ProactiveEngine& engine, QObject* parent = nullptr);

    // `show` runs for each notification `name` until `receiver` is destroyed.
    void receive(const QString& name, QObject* receiver, EventBus::Handler show);

    bool hasReceiver(const QString& name) const override;
    bool post(const QString& name, const QVariantMap& userInfo) override;

    // What the suggestion asks of the agent; none once its life has ended.
    std::optional<QString> promptOf(const QString& id) const;
    void respond(const QString& id, bool accepted);

private:
    EventBus& bus_;
    ProactiveEngine& engine_;
    QHash<QString, QList<QPointer<QObject>>> receivers_;
};

} // namespace tolva
