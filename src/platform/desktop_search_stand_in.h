#pragma once

#include "platform/desktop_search_provider.h"
#include "platform/spotlight_indexer.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <functional>

namespace tolva {

// The desktop's search while the application does not run: the bus starts
// `tolva --search-provider` for it, which answers from the conversations file as
// it stands (read only: never written, never moved aside), with no window. A
// picked hit opens the application on that conversation, which hands it to a
// copy already running. The application takes the name over when it starts;
// the stand-in ends then, or once the desktop has not called for kIdle.
class DesktopSearchStandIn final : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::seconds kIdle{60};

    struct Surroundings {
        QString conversationsPath;
        QDBusConnection bus = QDBusConnection::sessionBus();
        // Starts the application with these arguments (which a running copy takes).
        std::function<void(const QStringList& arguments)> launch;
        std::function<void()> quit;
    };

    // The user's conversations file and session bus; this program started
    // anew, a quit of the process.
    DesktopSearchStandIn();
    explicit DesktopSearchStandIn(Surroundings surroundings, QObject* parent = nullptr);

    // Reads and indexes the file, then takes the name. False when it cannot
    // (no bus, the name taken), and the process may end.
    QCoro::Task<bool> start();
    // start(), and the quit when it fails.
    void begin();

    SpotlightIndexer& indexer() { return indexer_; }

private:
    Surroundings surroundings_;
    SpotlightIndexer indexer_;
    DesktopSearchProvider provider_;
    QTimer idle_;
};

} // namespace tolva
