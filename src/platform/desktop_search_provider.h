#pragma once

#include "platform/spotlight_indexer.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>

namespace tolva {

// The conversations in the desktop's own search, on the session bus under one
// name and path: GNOME Shell's search provider interface
// (org.gnome.Shell.SearchProvider2, found through the search-provider file the
// install puts in share/gnome-shell/search-providers) and KRunner's D-Bus runner
// interface (org.kde.krunner1, found through share/krunner/dbusplugins). It
// answers from the indexer's index, read-only, each query on the indexer's
// worker; a picked hit asks whoever listens to open the conversation.
//
// The bus is the user's own session bus: what it tells (titles and the first
// user messages) is no more than any program of the user can read in the
// conversations file. GUI thread.
class DesktopSearchProvider final : public QObject {
    Q_OBJECT

public:
    inline static const QString kBusName = QStringLiteral("com.tolva.Tolva.SearchProvider");
    inline static const QString kObjectPath = QStringLiteral("/com/tolva/Tolva/SearchProvider");
    inline static const QString kGnomeInterface = QStringLiteral("org.gnome.Shell.SearchProvider2");
    inline static const QString kKRunnerInterface = QStringLiteral("org.kde.krunner1");
    // KRunner's kind of a match that the query may mean.
    static constexpr int kPossibleMatch = 20;

    // How the name is held: the application takes it over from a provider that
    // the desktop started on its own, which lets it go.
    enum class Owner { application, standIn };

    // `indexer` must outlive the provider.
    explicit DesktopSearchProvider(SpotlightIndexer& indexer,
                                   QDBusConnection bus = QDBusConnection::sessionBus(),
                                   QObject* parent = nullptr);
    ~DesktopSearchProvider() override;

    // Serves the object and asks for the name; false, saying why in the log,
    // when there is no session bus or the name is held by another.
    bool publish(Owner owner);
    bool isPublished() const { return published_; }

    // What the adaptors call; each answers `call` later, on the worker's word.
    void answerResultSet(const QDBusMessage& call, QStringList terms, std::optional<QStringList> within);
    void answerResultMetas(const QDBusMessage& call, QStringList ids);
    void answerMatch(const QDBusMessage& call, const QString& query);
    void activate(const QString& id);
    void launchSearch(const QStringList& terms);

Q_SIGNALS:
    // A hit was picked: the conversation is to be shown.
    void activationRequested(const QUuid& conversationId);
    // The desktop asked for the app's own search with these terms.
    void searchRequested(const QStringList& terms);
    // Another took the name (the application, over a stand-in).
    void nameLost();
    // Each call of the desktop, answered or not yet.
    void called();

private:
    SpotlightIndexer& indexer_;
    QDBusConnection bus_;
    bool published_ = false;
};

} // namespace tolva
