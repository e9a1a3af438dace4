/*
 * Runs the desktop's search in a process of its own and ends it when it is no longer needed.
 * begin() starts a coroutine that reads the conversations on a worker, fills the indexer and then
 * publishes the provider; a failure there quits. From then on the provider's signals drive
 * everything: each call restarts the idle timer, a picked hit or a launched search starts the
 * application, and a lost name or an expired timer quits.
 */
#include "platform/desktop_search_stand_in.h"

#include "core/conversations_file.h"
#include "core/conversations_file_index.h"
#include "core/worker_task.h"
#include "os/held_file.h"
#include "os/tolva_logger.h"

#include <QCoreApplication>
#include <QPointer>
#include <QProcess>

namespace tolva {

namespace {

// The stored conversations, not decoded; none when there is no file or it does not read.
QList<ListedConversation> storedConversations(const QString& path) {
    const auto file = HeldFile::open(path);
    if (!file) {
        return {};
    }
    const auto stored = ConversationsFileIndex::of(*file);
    if (!stored) {
        qCWarning(TolvaLogger::spotlight, "Index error: %s", qUtf8Printable(stored.error()));
        return {};
    }
    QList<ListedConversation> listed;
    listed.reserve(stored->size());
    for (const StoredConversation& conversation : *stored) {
        listed.append(ListedConversation(conversation));
    }
    return listed;
}

// A plain function, not a capturing lambda: the coroutine keeps its own copy.
QCoro::Task<> startOrQuit(QPointer<DesktopSearchStandIn> standIn, std::function<void()> quit) {
    // The QPointer is followed only here, before the first suspension. Afterwards only the
    // coroutine's own copy of quit is used.
    QCoro::Task<bool> started = standIn->start();
    if (!co_await started) {
        quit();
    }
}

} // namespace

DesktopSearchStandIn::DesktopSearchStandIn()
    : DesktopSearchStandIn(Surroundings{
          .conversationsPath = ConversationsFile::defaultPath(),
          .launch =
              [](const QStringList& arguments) {
                  QProcess::startDetached(QCoreApplication::applicationFilePath(), arguments);
              },
          .quit = [] { QCoreApplication::quit(); },
      }) {}

// The provider is built from the indexer and the bus in surroundings_, so both have to stay
// declared before provider_ in the class.
DesktopSearchStandIn::DesktopSearchStandIn(Surroundings surroundings, QObject* parent)
    : QObject(parent), surroundings_(std::move(surroundings)), provider_(indexer_, surroundings_.bus) {
    idle_.setSingleShot(true);
    idle_.setInterval(kIdle);
    connect(&idle_, &QTimer::timeout, this, [this] { surroundings_.quit(); });
    // start() on a running timer begins the interval anew, so the 60 seconds count from the latest
    // call. qOverload<> picks the start() without arguments.
    connect(&provider_, &DesktopSearchProvider::called, &idle_, qOverload<>(&QTimer::start));
    connect(&provider_, &DesktopSearchProvider::nameLost, this, [this] { surroundings_.quit(); });
    connect(&provider_, &DesktopSearchProvider::activationRequested, this, [this](const QUuid& id) {
        surroundings_.launch({QStringLiteral("tolva://open?conversation=") + SpotlightIndexer::idText(id)});
    });
    connect(&provider_, &DesktopSearchProvider::searchRequested, this, [this] { surroundings_.launch({}); });
}

void DesktopSearchStandIn::begin() {
    QCoro::Task<> begun = startOrQuit(this, surroundings_.quit);
    (void)begun;
}

QCoro::Task<bool> DesktopSearchStandIn::start() {
    // The path is copied into the lambda, so the worker does not touch the object's members.
    QCoro::Task<QList<ListedConversation>> read =
        runOnWorker([path = surroundings_.conversationsPath] { return storedConversations(path); });
    const QList<ListedConversation> conversations = co_await read;
    indexer_.indexAllConversations(conversations);
    // Named once the index is there: the desktop's first query waits for the name.
    if (!provider_.publish(DesktopSearchProvider::Owner::standIn)) {
        co_return false;
    }
    // Started after publishing, so the time spent reading a large file does not count as idle.
    idle_.start();
    co_return true;
}

} // namespace tolva

#include "moc_desktop_search_stand_in.cpp"
