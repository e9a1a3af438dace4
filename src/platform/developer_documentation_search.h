#pragma once

#include "os/user_defaults.h"
#include "tools/exec/documentation_search.h"

#include <QJsonDocument>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>
#include <chrono>
#include <optional>

class QNetworkAccessManager;

namespace tolva {

struct AppleDocResult {
    enum class DocType {
        classDoc,
        structDoc,
        protocolDoc,
        enumDoc,
        function,
        property,
        framework,
        article,
        sampleCode,
        unknown
    };

    QUuid id;
    QString title;
    // Site-relative, beginning with "/".
    QString path;
    DocType type = DocType::unknown;
    QString summary;
    // The site root followed by `path`; empty when the path could lead off the site.
    QString url;

    bool operator==(const AppleDocResult&) const = default;

    // The kind's display name: "Class", "Structure", ...
    static QString rawValue(DocType type);
};

// Searches the developer-documentation site's JSON search and keeps the results
// as state. What the site sends is outside input: the query goes out as one
// encoded query component, a result's address is built only from a path that
// begins with a single "/" and keeps the root's scheme and host, and a search
// ends after a transfer time-out or at a body cap. Anything unusable ends in the
// built-in table of frameworks. GUI thread only.
class AppleDocSearchService : public QObject {
    Q_OBJECT

public:
    // The setting that holds the site's root address.
    inline static const QString kRootKey = QStringLiteral("DeveloperDocumentationRoot");
    inline static const QString kDefaultRoot = QStringLiteral("https://developer.apple.com");
    inline static const QString kSearchPath = QStringLiteral("/tutorials/data/search.json");
    static constexpr std::chrono::milliseconds kTransferTimeout{60'000};
    static constexpr qint64 kMaxBodyBytes = 8 * 1024 * 1024;
    static constexpr qsizetype kMaxResults = 20;
    static constexpr qsizetype kMaxFormattedResults = 10;
    static constexpr qsizetype kMaxRecentSearches = 10;

    // `root`: scheme and host (and port) of the site; https, or http to this machine.
    explicit AppleDocSearchService(QUrl root, std::chrono::milliseconds transferTimeout = kTransferTimeout,
                                   QObject* parent = nullptr);
    ~AppleDocSearchService() override;

    // The root the setting names; the default one when it is missing or unusable.
    static QUrl rootFromSettings(const UserDefaults& defaults);
    // Scheme, host and port only; none for anything but https (or http to this machine).
    static std::optional<QUrl> siteRoot(const QString& address);

    // Starts a search; returns at once. A blank query changes nothing. When
    // searches overlap, only the newest publishes: an older one that ends later
    // would show the results of a query the user has moved on from.
    void search(const QString& query);
    // The views' clear action empties the shown results.
    void setResults(QList<AppleDocResult> results) { results_ = std::move(results); }

    const QList<AppleDocResult>& results() const { return results_; }
    bool isSearching() const { return isSearching_; }
    const QString& lastQuery() const { return lastQuery_; }
    const QStringList& recentSearches() const { return recentSearches_; }
    const std::optional<QString>& errorMessage() const { return errorMessage_; }

    // The results as the agent reads them.
    QString formattedResults() const;

    static AppleDocResult::DocType mapDocType(const QString& kind);
    static QList<AppleDocResult> fallbackSearch(const QString& query, const QUrl& root);
    // The endpoint's answer as results; none when it is unusable.
    static std::optional<QList<AppleDocResult>> parseResults(const QByteArray& body, const QUrl& root);
    // The endpoint address for `query`.
    static QUrl endpoint(const QUrl& root, const QString& query);
    // The site address of `path`; empty unless it stays on the root's site.
    static QString resultAddress(const QUrl& root, const QString& path);

Q_SIGNALS:
    // A search finished and its results are published.
    void searchFinished();

private:
    void publish(const QString& query, QList<AppleDocResult> results);

    const QUrl root_;
    const std::chrono::milliseconds transferTimeout_;
    QNetworkAccessManager* network_;
    QList<AppleDocResult> results_;
    bool isSearching_ = false;
    QString lastQuery_;
    QStringList recentSearches_;
    std::optional<QString> errorMessage_;
    quint64 generation_ = 0;
};

// The docs tool's search: a fresh service per call over the root in the settings.
class DeveloperDocumentationSearch final : public DocumentationSearch {
public:
    explicit DeveloperDocumentationSearch(
        const UserDefaults& defaults,
        std::chrono::milliseconds transferTimeout = AppleDocSearchService::kTransferTimeout)
        : defaults_(defaults), transferTimeout_(transferTimeout) {}

    void search(const QString& query, std::function<void(QString formattedResults)> done) override;

private:
    const UserDefaults& defaults_;
    const std::chrono::milliseconds transferTimeout_;
};

} // namespace tolva
