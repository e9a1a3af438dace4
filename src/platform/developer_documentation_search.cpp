/*
 * Looks up documentation on a configurable site and turns the answer into plain text, with a
 * built-in list of frameworks to fall back on. AppleDocSearchService sends one request per search,
 * collects the body up to a limit, parses it and publishes the results with searchFinished.
 * Failed, unreadable and empty answers all lead to the built-in list. A generation counter lets
 * only the latest search publish. DeveloperDocumentationSearch wraps this for a single question:
 * it makes a service, waits for its signal, hands over the formatted text and lets the service go.
 */
#include "platform/developer_documentation_search.h"

#include "providers/reply_watch.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <memory>

namespace tolva {

namespace {

using DocType = AppleDocResult::DocType;

// Plain UTF-16 pointers keep the table constexpr; QStrings are made from them only during a
// fallback search.
struct Framework {
    const char16_t* title;
    const char16_t* path;
    const char16_t* summary;
};

// The order here is the order in which fallback results appear.
constexpr Framework kFrameworks[] = {
    {u"SwiftUI", u"/documentation/swiftui",
     u"Build user interfaces across all Apple platforms with declarative Swift syntax."},
    {u"UIKit", u"/documentation/uikit",
     u"Construct and manage a graphical, event-driven user interface for your iOS or tvOS app."},
    {u"Foundation", u"/documentation/foundation",
     u"Access essential data types, collections, and operating-system services."},
    {u"Combine", u"/documentation/combine",
     u"Customize handling of asynchronous events by combining event-processing operators."},
    {u"SwiftData", u"/documentation/swiftdata",
     u"Write your model code declaratively to add managed persistence and automatic iCloud sync."},
    {u"CoreData", u"/documentation/coredata",
     u"Persist or cache data on a single device, or sync across multiple devices with CloudKit."},
    {u"CoreML", u"/documentation/coreml", u"Integrate machine learning models into your app."},
    {u"MapKit", u"/documentation/mapkit",
     u"Display map or satellite imagery within your app, call out points of interest."},
    {u"StoreKit", u"/documentation/storekit",
     u"Support in-app purchases and interactions with the App Store."},
    {u"WidgetKit", u"/documentation/widgetkit",
     u"Show relevant, glanceable content from your app on the iOS Home Screen or macOS desktop."},
};

// A missing member and one of another type, such as a number, both read as empty text, so an odd
// field does not spoil the whole entry.
QString textMember(const QJsonObject& object, const QString& key) {
    const QJsonValue value = object.value(key);
    return value.isString() ? value.toString() : QString();
}

// No name is looked up: a host that is not a numeric address gives a null QHostAddress, and the
// only name accepted is localhost itself.
bool isLoopback(const QString& host) {
    const QHostAddress address(host);
    return host == u"localhost" || (!address.isNull() && address.isLoopback());
}

} // namespace

// The switch has no default, so a compiler can warn when a new kind is added without a text.
// `unknown` leaves the switch for the common return.
QString AppleDocResult::rawValue(DocType type) {
    switch (type) {
    case DocType::classDoc:
        return QStringLiteral("Class");
    case DocType::structDoc:
        return QStringLiteral("Structure");
    case DocType::protocolDoc:
        return QStringLiteral("Protocol");
    case DocType::enumDoc:
        return QStringLiteral("Enumeration");
    case DocType::function:
        return QStringLiteral("Function");
    case DocType::property:
        return QStringLiteral("Property");
    case DocType::framework:
        return QStringLiteral("Framework");
    case DocType::article:
        return QStringLiteral("Article");
    case DocType::sampleCode:
        return QStringLiteral("Sample Code");
    case DocType::unknown:
        break;
    }
    return QStringLiteral("Unknown");
}

AppleDocSearchService::AppleDocSearchService(QUrl root, std::chrono::milliseconds transferTimeout,
                                             QObject* parent)
    : QObject(parent), root_(std::move(root)), transferTimeout_(transferTimeout),
      network_(new QNetworkAccessManager(this)) {
    // A redirect may not lead the search off the site.
    network_->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
}

AppleDocSearchService::~AppleDocSearchService() = default;

// Reduces an address to scheme, host and port; a path, query or fragment is dropped. None when it
// does not parse strictly, has no host or carries a user name or password.
std::optional<QUrl> AppleDocSearchService::siteRoot(const QString& address) {
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty()) {
        return std::nullopt;
    }
    const bool secure = url.scheme() == u"https";
    // Unencrypted http is accepted only for this machine itself, such as a local test server; any
    // scheme other than these two is refused.
    if (!secure && !(url.scheme() == u"http" && isLoopback(url.host()))) {
        return std::nullopt;
    }
    QUrl root;
    root.setScheme(url.scheme());
    root.setHost(url.host());
    // port() is -1 when the address names none, and setting -1 leaves it unset. resultAddress
    // relies on that when it compares ports.
    root.setPort(url.port());
    return root;
}

// A stored address that siteRoot refuses is treated like a missing one.
QUrl AppleDocSearchService::rootFromSettings(const UserDefaults& defaults) {
    if (const auto stored = defaults.string(kRootKey)) {
        if (const auto root = siteRoot(*stored)) {
            return *root;
        }
    }
    // The optional is dereferenced without a check, so kDefaultRoot has to be an address that
    // siteRoot accepts.
    return *siteRoot(kDefaultRoot);
}

QUrl AppleDocSearchService::endpoint(const QUrl& root, const QString& query) {
    // Every reserved character encoded, so the query is one value whatever it holds.
    const QByteArray encoded = QUrl::toPercentEncoding(query);
    // The text is joined by hand because the query is already encoded: "C++ & D" has become
    // C%2B%2B%20%26%20D, so its plus signs and ampersand do not act as separators. The root has no
    // path, so kSearchPath follows the host directly.
    return QUrl(root.toString(QUrl::FullyEncoded) + kSearchPath + QStringLiteral("?query=") +
                    QString::fromLatin1(encoded),
                QUrl::StrictMode);
}

// Returns empty text for a path that does not stay on the root's site. Callers keep the result and
// leave its address blank.
QString AppleDocSearchService::resultAddress(const QUrl& root, const QString& path) {
    // "//host/x" would name another site, "@host/x" another host.
    if (!path.startsWith(u'/') || path.startsWith(QStringLiteral("//")) || path.contains(u'\\')) {
        return {};
    }
    const QString address = root.toString(QUrl::FullyEncoded) + path;
    const QUrl url(address, QUrl::StrictMode);
    // The joined text is parsed again and compared part by part, so the answer rests on how QUrl
    // reads the whole address and not only on the checks of the path above.
    if (!url.isValid() || url.scheme() != root.scheme() || url.host() != root.host() ||
        url.port() != root.port()) {
        return {};
    }
    return address;
}

// Matches by substring without regard to case, so "Structure" is found by `struct` and
// "Enumeration" by `enum`. The first row that fits wins: "Class Method" is a class, because that
// row stands before `method`. Reordering the table changes such results.
AppleDocResult::DocType AppleDocSearchService::mapDocType(const QString& kind) {
    static const std::pair<const char16_t*, DocType> kTable[] = {
        {u"class", DocType::classDoc},       {u"struct", DocType::structDoc},
        {u"protocol", DocType::protocolDoc}, {u"enum", DocType::enumDoc},
        {u"func", DocType::function},        {u"method", DocType::function},
        {u"property", DocType::property},    {u"var", DocType::property},
        {u"framework", DocType::framework},  {u"module", DocType::framework},
        {u"article", DocType::article},      {u"tutorial", DocType::article},
        {u"sample", DocType::sampleCode},
    };
    const QString lower = kind.toLower();
    for (const auto& [substring, type] : kTable) {
        if (lower.contains(QStringView(substring))) {
            return type;
        }
    }
    return DocType::unknown;
}

// The whole query has to occur in a title or a summary; it is not split into words. "swift" finds
// SwiftUI and SwiftData, while "swift data" finds neither. An empty query would match every row,
// but search() stops blank ones earlier.
QList<AppleDocResult> AppleDocSearchService::fallbackSearch(const QString& query, const QUrl& root) {
    const QString lower = query.toLower();
    QList<AppleDocResult> results;
    for (const Framework& entry : kFrameworks) {
        const QString title = QString::fromUtf16(entry.title);
        const QString summary = QString::fromUtf16(entry.summary);
        if (title.toLower().contains(lower) || summary.toLower().contains(lower)) {
            const QString path = QString::fromUtf16(entry.path);
            results.append(
                {QUuid::createUuid(), title, path, DocType::framework, summary, resultAddress(root, path)});
        }
    }
    return results;
}

// None means the body is not of the expected form; an empty list means a well-formed answer
// without hits.
std::optional<QList<AppleDocResult>> AppleDocSearchService::parseResults(const QByteArray& body,
                                                                         const QUrl& root) {
    const QJsonDocument document = QJsonDocument::fromJson(body);
    const QJsonValue entries = document.object().value(QStringLiteral("results"));
    // Text that is no JSON gives a null document, whose object() is empty, so it is caught here as
    // well.
    if (!document.isObject() || !entries.isArray()) {
        return std::nullopt;
    }
    const QJsonArray array = entries.toArray();
    // All entries are checked before one is used: a single non-object rejects the whole body, even
    // when it stands past the kMaxResults that would be kept.
    for (const QJsonValue& entry : array) {
        if (!entry.isObject()) {
            return std::nullopt;
        }
    }
    QList<AppleDocResult> results;
    for (const QJsonValue& value : array) {
        if (results.size() == kMaxResults) {
            break;
        }
        const QJsonObject entry = value.toObject();
        const QString path = textMember(entry, QStringLiteral("path"));
        QString summary = textMember(entry, QStringLiteral("description"));
        // The abstract replaces a description that is missing or not a string. A description that
        // is an empty string is kept as it is.
        if (!entry.value(QStringLiteral("description")).isString()) {
            summary = textMember(entry, QStringLiteral("abstract"));
        }
        results.append({QUuid::createUuid(), textMember(entry, QStringLiteral("title")), path,
                        mapDocType(textMember(entry, QStringLiteral("type"))), summary,
                        resultAddress(root, path)});
    }
    return results;
}

void AppleDocSearchService::search(const QString& query) {
    // A blank query changes no state and emits no searchFinished, so a caller waiting for the
    // signal has to rule it out first.
    if (query.trimmed().isEmpty()) {
        return;
    }
    isSearching_ = true;
    errorMessage_.reset();
    lastQuery_ = query;
    // A query already in the list keeps its place and does not move to the front. Only a new one
    // can push out the oldest.
    if (!recentSearches_.contains(query)) {
        recentSearches_.prepend(query);
        if (recentSearches_.size() > kMaxRecentSearches) {
            recentSearches_.removeLast();
        }
    }
    QNetworkRequest request(endpoint(root_, query));
    request.setTransferTimeout(static_cast<int>(transferTimeout_.count()));
    QNetworkReply* reply = network_->get(request);
    // An earlier request is not aborted. Its number no longer equals generation_ when it finishes,
    // and its answer is dropped.
    const quint64 generation = ++generation_;
    // Shared by the two lambdas below, and freed with the last of them.
    auto body = std::make_shared<QByteArray>();
    connect(reply, &QNetworkReply::readyRead, this, [reply, body] {
        // Reads at most one byte past the limit: with exactly kMaxBodyBytes collected it asks for
        // 1 more, and getting it proves the body too long without buffering the rest.
        body->append(reply->read(kMaxBodyBytes + 1 - body->size()));
        if (body->size() > kMaxBodyBytes) {
            reply->abort();
        }
    });
    onceFinished(reply, this, [this, reply, body, query, generation] {
        reply->deleteLater();
        // The reply is released before this test, so an outdated one is cleaned up too.
        if (generation != generation_) {
            return;
        }
        std::optional<QList<AppleDocResult>> parsed;
        if (reply->error() == QNetworkReply::NoError && body->size() <= kMaxBodyBytes) {
            // Takes what arrived after the last readyRead, under the same limit, so the size has
            // to be tested again before parsing.
            body->append(reply->read(kMaxBodyBytes + 1 - body->size()));
            if (body->size() <= kMaxBodyBytes) {
                parsed = parseResults(*body, root_);
            }
        }
        publish(query, parsed && !parsed->isEmpty() ? *parsed : fallbackSearch(query, root_));
    });
}

// The results and flags are set before the signal, so a listener reads the finished state. An
// error text appears only when the fallback found nothing either.
void AppleDocSearchService::publish(const QString& query, QList<AppleDocResult> results) {
    results_ = std::move(results);
    isSearching_ = false;
    if (results_.isEmpty()) {
        errorMessage_ = QStringLiteral("No results for \"") + query + u'"';
    }
    Q_EMIT searchFinished();
}

QString AppleDocSearchService::formattedResults() const {
    if (results_.isEmpty()) {
        return QStringLiteral("No documentation results found.");
    }
    QString text = QStringLiteral("Apple Developer Documentation Results for \"") + lastQuery_ +
                   QStringLiteral("\":\n\n");
    // arg() with all five texts at once fills the places in a single pass, so a "%1" inside a
    // title or summary stays as it is.
    for (qsizetype i = 0; i < results_.size() && i < kMaxFormattedResults; ++i) {
        const AppleDocResult& result = results_[i];
        text += QStringLiteral("%1. [%2] %3\n   %4\n   %5\n\n")
                    .arg(QString::number(i + 1), AppleDocResult::rawValue(result.type), result.title,
                         result.summary, result.url);
    }
    return text;
}

void DeveloperDocumentationSearch::search(const QString& query,
                                          std::function<void(QString formattedResults)> done) {
    // The service would return from a blank query without a signal, and `done` would never be
    // called. Here it is called at once, before search() returns.
    if (query.trimmed().isEmpty()) {
        done(QStringLiteral("No documentation results found."));
        return;
    }
    // Made without a parent and for one query only, so searches running side by side do not
    // outdate each other. It lives until its signal arrives.
    auto* service =
        new AppleDocSearchService(AppleDocSearchService::rootFromSettings(defaults_), transferTimeout_);
    QObject::connect(service, &AppleDocSearchService::searchFinished, service,
                     [service, done = std::move(done)] {
                         // The deletion waits for the event loop, so the service can still format
                         // its results on the next line.
                         service->deleteLater();
                         done(service->formattedResults());
                     });
    service->search(query);
}

} // namespace tolva

#include "moc_developer_documentation_search.cpp"
