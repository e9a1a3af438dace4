/*
 * Answers the searches of GNOME Shell and KRunner over D-Bus from one SpotlightIndexer. A query
 * enters through an adaptor, which hands it to the provider; the provider marks the message for a
 * delayed reply and starts a coroutine that awaits the indexer and sends the answer itself.
 * Picking a hit or launching a search becomes a signal instead. The constructor registers the
 * marshalled types and makes the adaptors, and only publish() puts the object and then the name on
 * the bus. published_ says that both are held; it is cleared when another program takes the name,
 * so the destructor gives back only what is still owned.
 */
#include "platform/desktop_search_provider.h"

#include "os/tolva_logger.h"

#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QRegularExpression>
#include <QVariantMap>

namespace tolva {

// A match of KRunner's D-Bus runner: (sssida{sv}).
struct RemoteMatch {
    // The field types carry the signature: QString is s, int is i, double is d and QVariantMap is
    // a{sv}. A changed type or order here has to be followed in both operators below.
    QString id;
    QString text;
    QString iconName;
    int type = 0;
    double relevance = 0;
    QVariantMap properties;
};

// An action of KRunner's D-Bus runner: (sss).
struct RemoteAction {
    QString id;
    QString text;
    QString iconName;
};

} // namespace tolva

// The macro specialises a Qt template and must stand outside any namespace, so tolva is closed
// before it and opened again after.
Q_DECLARE_METATYPE(tolva::RemoteMatch)
Q_DECLARE_METATYPE(tolva::RemoteAction)

namespace tolva {

// Where QtDBus finds them: beside the types.
QDBusArgument& operator<<(QDBusArgument& argument, const RemoteMatch& match) {
    // QtDBus learns the signature by running this operator once on a sample value. Without the
    // structure around them the six values would lose the parentheses of (sssida{sv}) and no
    // longer form one element of an array.
    argument.beginStructure();
    argument << match.id << match.text << match.iconName << match.type << match.relevance << match.properties;
    argument.endStructure();
    return argument;
}

// Registration needs both directions of a type. QDBusArgument only moves forward, so the fields
// are read in exactly the order in which they are written above.
const QDBusArgument& operator>>(const QDBusArgument& argument, RemoteMatch& match) {
    argument.beginStructure();
    argument >> match.id >> match.text >> match.iconName >> match.type >> match.relevance >> match.properties;
    argument.endStructure();
    return argument;
}

// Three strings in one structure give (sss), the element type that Actions declares in its
// introspection.
QDBusArgument& operator<<(QDBusArgument& argument, const RemoteAction& action) {
    argument.beginStructure();
    argument << action.id << action.text << action.iconName;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, RemoteAction& action) {
    argument.beginStructure();
    argument >> action.id >> action.text >> action.iconName;
    argument.endStructure();
    return argument;
}

namespace {

// Must have run before a reply carries one of these types, since QtDBus cannot marshal a custom
// type it does not know. The static initialiser makes it happen once per process, however many
// providers are built.
void registerTypes() {
    static const bool registered = [] {
        qDBusRegisterMetaType<RemoteMatch>();
        // A list is a type of its own to QtDBus: registering the element does not cover it, and
        // the replies carry lists.
        qDBusRegisterMetaType<QList<RemoteMatch>>();
        qDBusRegisterMetaType<RemoteAction>();
        qDBusRegisterMetaType<QList<RemoteAction>>();
        qDBusRegisterMetaType<QList<QVariantMap>>();
        return true;
    }();
    (void)registered;
}

// Plain functions, not capturing lambdas: each coroutine keeps its own copies.
QCoro::Task<> sendResultSet(SpotlightIndexer& indexer, QDBusConnection bus, QDBusMessage call,
                            QStringList terms, std::optional<QStringList> within) {
    // The slot has returned to QtDBus by the time the search ends, so bus, call, terms and within
    // live on as copies in the coroutine. The indexer is only a reference and has to outlive the
    // wait.
    QCoro::Task<QStringList> found = indexer.search(std::move(terms), std::move(within));
    const QStringList ids = co_await found;
    // Wrapped in a QVariant, the list is one reply argument of type as. An empty result is sent
    // too, so the caller is not left waiting.
    bus.send(call.createReply(QVariant(ids)));
}

QCoro::Task<> sendResultMetas(SpotlightIndexer& indexer, QDBusConnection bus, QDBusMessage call,
                              QStringList ids) {
    // One map is built for each hit the indexer returns, in its order, under the keys id, name and
    // description that GNOME Shell reads.
    QCoro::Task<QList<ConversationSearchHit>> found = indexer.hits(std::move(ids));
    QList<QVariantMap> metas;
    for (const ConversationSearchHit& hit : co_await found) {
        metas.append({{QStringLiteral("id"), hit.id},
                      {QStringLiteral("name"), hit.title},
                      {QStringLiteral("description"), hit.description}});
    }
    // fromValue keeps the C++ type, from which QtDBus finds the registered aa{sv} marshalling.
    bus.send(call.createReply(QVariant::fromValue(metas)));
}

// KRunner wants ids and texts in a single answer, where GNOME Shell asks in two calls, so the
// search and the description of its hits are awaited one after the other here.
QCoro::Task<> sendMatches(SpotlightIndexer& indexer, QDBusConnection bus, QDBusMessage call,
                          QStringList terms) {
    QCoro::Task<QStringList> found = indexer.search(terms);
    const QStringList ids = co_await found;
    QCoro::Task<QList<ConversationSearchHit>> described = indexer.hits(ids);
    const QList<ConversationSearchHit> hits = co_await described;
    QList<RemoteMatch> matches;
    // Relevance falls by 0.01 a place: the first hit gets 0.9, the eleventh 0.8. From the 81st on,
    // where 0.9 - 0.80 reaches 0.1, the floor holds, so a long list never sinks to zero or below.
    for (qsizetype i = 0; i < hits.size(); ++i) {
        // Newest first, a little less likely the further down.
        matches.append(
            {hits[i].id,
             hits[i].title,
             QStringLiteral("tolva"),
             DesktopSearchProvider::kPossibleMatch,
             std::max(0.1, 0.9 - 0.01 * double(i)),
             {{QStringLiteral("subtext"), hits[i].description}, {QStringLiteral("actions"), QStringList()}}});
    }
    bus.send(call.createReply(QVariant::fromValue(matches)));
}

// org.gnome.Shell.SearchProvider2, as GNOME Shell calls it.
class GnomeSearchAdaptor final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.gnome.Shell.SearchProvider2")
    Q_CLASSINFO(
        "D-Bus Introspection",
        "<interface name=\"org.gnome.Shell.SearchProvider2\">"
        "<method name=\"GetInitialResultSet\"><arg type=\"as\" name=\"terms\" direction=\"in\"/>"
        "<arg type=\"as\" name=\"results\" direction=\"out\"/></method>"
        "<method name=\"GetSubsearchResultSet\"><arg type=\"as\" name=\"previous_results\" direction=\"in\"/>"
        "<arg type=\"as\" name=\"terms\" direction=\"in\"/>"
        "<arg type=\"as\" name=\"results\" direction=\"out\"/></method>"
        "<method name=\"GetResultMetas\"><arg type=\"as\" name=\"identifiers\" direction=\"in\"/>"
        "<arg type=\"aa{sv}\" name=\"metas\" direction=\"out\"/></method>"
        "<method name=\"ActivateResult\"><arg type=\"s\" name=\"identifier\" direction=\"in\"/>"
        "<arg type=\"as\" name=\"terms\" direction=\"in\"/>"
        "<arg type=\"u\" name=\"timestamp\" direction=\"in\"/></method>"
        "<method name=\"LaunchSearch\"><arg type=\"as\" name=\"terms\" direction=\"in\"/>"
        "<arg type=\"u\" name=\"timestamp\" direction=\"in\"/></method>"
        "</interface>")

public:
    // Being a child of the provider is what attaches the adaptor to the exported object. The
    // parent also deletes it, so the reference stays valid for the adaptor's life.
    explicit GnomeSearchAdaptor(DesktopSearchProvider* provider)
        : QDBusAbstractAdaptor(provider), provider_(*provider) {}

public Q_SLOTS:
    // The trailing QDBusMessage is not a D-Bus argument: QtDBus fills in the message being
    // handled. The empty list returned is not sent, because the provider has marked the call for a
    // delayed reply.
    QStringList GetInitialResultSet(const QStringList& terms, const QDBusMessage& call) {
        provider_.answerResultSet(call, terms, std::nullopt);
        return {};
    }
    // The interface puts the previous results first, the provider the terms. An empty previous
    // list still goes on as a set value, which differs from the nullopt of an initial search.
    QStringList GetSubsearchResultSet(const QStringList& previous, const QStringList& terms,
                                      const QDBusMessage& call) {
        provider_.answerResultSet(call, terms, previous);
        return {};
    }
    QList<QVariantMap> GetResultMetas(const QStringList& ids, const QDBusMessage& call) {
        provider_.answerResultMetas(call, ids);
        return {};
    }
    // QtDBus picks a slot by its argument types, so the unused terms and timestamp have to stay in
    // the parameter list.
    void ActivateResult(const QString& id, const QStringList&, uint) { provider_.activate(id); }
    void LaunchSearch(const QStringList& terms, uint) { provider_.launchSearch(terms); }

private:
    DesktopSearchProvider& provider_;
};

// org.kde.krunner1, as KRunner calls a D-Bus runner.
class KRunnerAdaptor final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.krunner1")
    Q_CLASSINFO("D-Bus Introspection",
                "<interface name=\"org.kde.krunner1\">"
                "<method name=\"Actions\"><arg name=\"matches\" type=\"a(sss)\" direction=\"out\"/></method>"
                "<method name=\"Run\"><arg name=\"matchId\" type=\"s\" direction=\"in\"/>"
                "<arg name=\"actionId\" type=\"s\" direction=\"in\"/></method>"
                "<method name=\"Match\"><arg name=\"query\" type=\"s\" direction=\"in\"/>"
                "<arg name=\"matches\" type=\"a(sssida{sv})\" direction=\"out\"/></method>"
                "<method name=\"Teardown\"/>"
                "</interface>")

public:
    explicit KRunnerAdaptor(DesktopSearchProvider* provider)
        : QDBusAbstractAdaptor(provider), provider_(*provider) {}

public Q_SLOTS:
    // No actions beyond opening the conversation.
    QList<RemoteAction> Actions() { return {}; }
    // The action id is ignored, as Actions offers none to choose from.
    void Run(const QString& matchId, const QString&) { provider_.activate(matchId); }
    QList<RemoteMatch> Match(const QString& query, const QDBusMessage& call) {
        provider_.answerMatch(call, query);
        return {};
    }
    // Nothing is kept between queries, so there is nothing to release; the slot exists because the
    // introspection declares the method.
    void Teardown() {}

private:
    DesktopSearchProvider& provider_;
};

} // namespace

DesktopSearchProvider::DesktopSearchProvider(SpotlightIndexer& indexer, QDBusConnection bus, QObject* parent)
    : QObject(parent), indexer_(indexer), bus_(std::move(bus)) {
    registerTypes();
    // Both adaptors have to exist before publish() registers the object with ExportAdaptors. The
    // provider owns them as their parent, so no pointer is kept.
    new GnomeSearchAdaptor(this);
    new KRunnerAdaptor(this);
}

DesktopSearchProvider::~DesktopSearchProvider() {
    // After a lost name published_ is already false and the object is off the bus; the name then
    // belongs to another program and is left alone.
    if (published_) {
        bus_.unregisterObject(kObjectPath);
        bus_.interface()->unregisterService(kBusName);
    }
}

// A repeated call after success does nothing. A failed call leaves neither object nor name behind,
// so it may be tried again.
bool DesktopSearchProvider::publish(Owner owner) {
    if (published_) {
        return true;
    }
    // interface() is null on a connection that is not open, and both the calls below and the
    // destructor go through it.
    if (!bus_.isConnected() || !bus_.interface()) {
        qCInfo(TolvaLogger::spotlight)
            << "No session bus: the desktop's search does not reach the conversations";
        return false;
    }
    // The object comes before the name, so a client that reacts to the name finds something to
    // call. ExportAdaptors exposes the adaptors' interfaces but not the provider's own signals.
    if (!bus_.registerObject(kObjectPath, this, QDBusConnection::ExportAdaptors)) {
        qCWarning(TolvaLogger::spotlight)
            << "The desktop search provider's object is taken on the session bus";
        return false;
    }
    // The application takes the name over from a stand-in, which lets it go.
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
        bus_.interface()->registerService(
            kBusName,
            owner == Owner::application ? QDBusConnectionInterface::ReplaceExistingService
                                        : QDBusConnectionInterface::DontQueueService,
            owner == Owner::application ? QDBusConnectionInterface::DontAllowReplacement
                                        : QDBusConnectionInterface::AllowReplacement);
    // A failed bus call and a refused name count alike. The object registered above is taken off
    // again, since nobody would look for it without the name.
    if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered) {
        bus_.unregisterObject(kObjectPath);
        qCInfo(TolvaLogger::spotlight).noquote()
            << QStringLiteral("The desktop search name %1 is held by another program").arg(kBusName);
        return false;
    }
    // The watcher is made only once the name is held, and it lives as long as the provider.
    auto* watcher = new QDBusServiceWatcher(kBusName, bus_, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString& previous, const QString&) {
                // Only a change away from this connection's own unique name is a loss. The change
                // caused by the registration above has another previous owner, or none, and passes
                // without effect.
                if (published_ && previous == bus_.baseService()) {
                    // Cleared before the signal, so a listener that asks isPublished() or ends the
                    // provider already finds the name given up.
                    published_ = false;
                    bus_.unregisterObject(kObjectPath);
                    Q_EMIT nameLost();
                }
            });
    published_ = true;
    qCInfo(TolvaLogger::spotlight).noquote()
        << QStringLiteral("Serving the desktop's search as %1").arg(kBusName);
    return true;
}

void DesktopSearchProvider::answerResultSet(const QDBusMessage& call, QStringList terms,
                                            std::optional<QStringList> within) {
    Q_EMIT called();
    // Set before the slot returns; otherwise QtDBus would send the slot's empty return value as
    // the answer, ahead of the real one.
    call.setDelayedReply(true);
    // QCoro lets a coroutine run on after its Task is destroyed, so dropping this one at the end
    // of the function does not cancel the reply.
    QCoro::Task<> answered = sendResultSet(indexer_, bus_, call, std::move(terms), std::move(within));
    (void)answered;
}

void DesktopSearchProvider::answerResultMetas(const QDBusMessage& call, QStringList ids) {
    Q_EMIT called();
    call.setDelayedReply(true);
    QCoro::Task<> answered = sendResultMetas(indexer_, bus_, call, std::move(ids));
    (void)answered;
}

void DesktopSearchProvider::answerMatch(const QDBusMessage& call, const QString& query) {
    Q_EMIT called();
    call.setDelayedReply(true);
    // KRunner sends one string where GNOME Shell sends a list. Runs of white space count as one
    // break and empty parts are dropped, so "  trip   rome " gives "trip" and "rome", and a blank
    // query gives no terms.
    QCoro::Task<> answered = sendMatches(
        indexer_, bus_, call, query.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts));
    (void)answered;
}

void DesktopSearchProvider::activate(const QString& id) {
    Q_EMIT called();
    const QUuid conversation = QUuid::fromString(id);
    // A text that is no UUID parses to the null one, and the pick is then dropped without a signal
    // to open anything. called() has gone out all the same.
    if (!conversation.isNull()) {
        Q_EMIT activationRequested(conversation);
    }
}

// The terms go on as received, an empty list included; no query is run on the index here.
void DesktopSearchProvider::launchSearch(const QStringList& terms) {
    Q_EMIT called();
    Q_EMIT searchRequested(terms);
}

} // namespace tolva

#include "desktop_search_provider.moc"
#include "moc_desktop_search_provider.cpp"
