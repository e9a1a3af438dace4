#pragma once

#include "proactive/suggestion_channels.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QVariantMap>
#include <utility>

namespace tolva::test {

// The in-app side of the suggestion channels as a test sets it up: the names in
// `receiving` have a receiver (all three by default), and every announcement
// that reached one is kept in order.
class RecordingSuggestionSink final : public InAppSuggestionSink {
public:
    bool hasReceiver(const QString& name) const override { return receiving.contains(name); }
    bool post(const QString& name, const QVariantMap& userInfo) override {
        if (!hasReceiver(name)) {
            return false;
        }
        posts.append({name, userInfo});
        return true;
    }
    QStringList names() const {
        QStringList made;
        for (const auto& [name, info] : posts) {
            made.append(name);
        }
        return made;
    }

    QSet<QString> receiving{QStringLiteral("TolvaProactiveSuggestion"),
                            QStringLiteral("TolvaMenuBarSuggestion"),
                            QStringLiteral("TolvaPopoverSuggestion")};
    QList<std::pair<QString, QVariantMap>> posts;
};

} // namespace tolva::test
