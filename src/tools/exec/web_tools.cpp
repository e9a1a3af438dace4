/*
 * Carries out three web-reading tools, each giving its result or its error as text for the reader.
 * Every execute takes its argument, has the address checked by WebFetch::isWebAddress before
 * anything is sent, awaits the response and shapes the body. The search asks its configured root
 * through WebFetch::get, while the two tools that take an address as argument go through
 * fetchJudged, which draws the judged address from the context. Page and JSON texts are measured
 * and cut with the Graphemes helpers.
 */
#include "tools/exec/web_tools.h"

#include "core/confined_file.h"
#include "core/graphemes.h"
#include "core/json_text_writer.h"
#include "core/percent_decoding.h"
#include "tools/exec/http_exchange.h"
#include "tools/exec/tool_arguments.h"
#include "tools/exec/web_fetch.h"

#include <QJsonDocument>
#include <QRegularExpression>

namespace tolva {

namespace {

using namespace std::chrono_literals;

const QByteArray kSearchAgent = QByteArrayLiteral(
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/120.0.0.0 Safari/537.36");
const QByteArray kReaderAgent =
    QByteArrayLiteral("Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36");

constexpr qsizetype kMaxResults = 8;
// The notice at the end of ReadURLExecutor::execute spells this number out, so the two must change
// together.
constexpr qsizetype kPageCharacters = 12000;
constexpr qsizetype kJsonCharacters = 15000;

// With the Unicode option \s also matches blanks outside ASCII, such as U+00A0, which the folding
// of white space in cleanedPageText relies on.
QRegularExpression pattern(const char* source, QRegularExpression::PatternOptions options = {}) {
    return QRegularExpression(QString::fromUtf8(source),
                              options | QRegularExpression::UseUnicodePropertiesOption);
}

// A tag may run over several lines, since [^>] matches a newline too.
const QRegularExpression& tagPattern() {
    static const QRegularExpression tag = pattern("<[^>]+>");
    return tag;
}

// Tags leave nothing behind here, so "Qt<b>Core</b>" reads "QtCore"; cleanedPageText puts a blank
// in their place instead.
QString withoutTags(QString text) {
    return text.remove(tagPattern()).trimmed();
}

// A redirect link's target: what follows the last "uddg=", decoded, up to its
// first "&".
QString resultAddress(const QString& link) {
    // For "x?uddg=a%2Fb&rut=1" the part after the marker, whose length is the 5 below, decodes to
    // "a/b&rut=1" and the result is "a/b". A link without the marker, or one that does not decode,
    // comes back unchanged.
    const qsizetype marker = link.lastIndexOf(QLatin1String("uddg="));
    if (marker < 0) {
        return link;
    }
    const std::optional<QString> decoded = percentDecoded(link.sliced(marker + 5));
    if (!decoded) {
        return link;
    }
    const qsizetype ampersand = decoded->indexOf(u'&');
    return ampersand < 0 ? *decoded : decoded->first(ampersand);
}

WebFetch::Headers headers(const QByteArray& name, const QByteArray& value) {
    return {{name, value}};
}

// A body that cannot be decoded becomes an empty text, which answerForPage reports as a search
// without results.
QString bodyText(const QByteArray& body) {
    return ConfinedFile::decodeUtf8(body).value_or(QString());
}

} // namespace

QUrl WebSearchExecutor::defaultSearchRoot() {
    return QUrl(QStringLiteral("https://html.duckduckgo.com"));
}

// The "%" is encoded as well, so a query is never taken for one already encoded: "a&b c" becomes
// "a%26b%20c" and "%20" becomes "%2520".
QByteArray WebSearchExecutor::encodedQuery(const QString& query) {
    // Unreserved characters pass by themselves; these are the rest a query keeps.
    return QUrl::toPercentEncoding(query, QByteArrayLiteral("!$'()*,;:@/?"));
}

// Links and snippets are gathered in two separate passes over the page and joined by index
// afterwards.
QString WebSearchExecutor::answerForPage(const QString& query, const QByteArray& page) {
    static const QRegularExpression link =
        pattern(R"re(class="result__a"[^>]*href="([^"]*)"[^>]*>([^<]*)</a>)re",
                QRegularExpression::DotMatchesEverythingOption);
    // The lazy group ends at the first closing span, and the option lets the dot cross line ends,
    // so a snippet may fill several lines.
    static const QRegularExpression snippet = pattern(R"re(class="result__snippet"[^>]*>(.*?)</span>)re",
                                                      QRegularExpression::DotMatchesEverythingOption);
    const QString html = bodyText(page);

    QList<QRegularExpressionMatch> links;
    // The limit counts matches, not printed results: a link dropped below for its empty title
    // still uses one of the eight places.
    for (auto it = link.globalMatch(html); it.hasNext() && links.size() < kMaxResults;) {
        links.append(it.next());
    }
    QList<QRegularExpressionMatch> snippets;
    for (auto it = snippet.globalMatch(html); it.hasNext();) {
        snippets.append(it.next());
    }

    QString answer;
    // Counts the printed results apart from i. If the second link is skipped, the third prints as
    // "2." but still takes the snippet at index 2.
    int number = 0;
    for (qsizetype i = 0; i < links.size(); ++i) {
        const QRegularExpressionMatch& match = links[i];
        if (match.capturedStart(1) < 0 || match.capturedStart(2) < 0) {
            continue;
        }
        const QString title = withoutTags(match.captured(2));
        if (title.isEmpty()) {
            continue;
        }
        // Paired by position only, as the page lists them.
        const QString text = i < snippets.size() && snippets[i].capturedStart(1) >= 0
                                 ? withoutTags(snippets[i].captured(1))
                                 : QString();
        answer += QString::number(++number) + QStringLiteral(". ") + title + u'\n';
        if (!text.isEmpty()) {
            answer += QStringLiteral("   ") + text + u'\n';
        }
        answer += QStringLiteral("   URL: ") + resultAddress(match.captured(1)) + QStringLiteral("\n\n");
    }
    // Tests the printed results and not the links, since all matches may have been skipped.
    if (number == 0) {
        return QStringLiteral("Web search for '") + query +
               QStringLiteral("' returned no results. Try a different query or use read_url with a specific "
                              "documentation URL.");
    }
    return QStringLiteral("Search results for: ") + query + QStringLiteral("\n\n") + answer;
}

QCoro::Task<QString> WebSearchExecutor::execute(QJsonObject arguments, ToolContext) {
    const std::optional<QString> query = ToolArguments(std::move(arguments)).text(u"query");
    if (!query) {
        co_return QStringLiteral("Error: missing query");
    }
    // The trailing slash goes because the appended path brings its own: a root with the path "/s/"
    // leads to "/s/html/" and not "/s//html/".
    QByteArray address = searchRoot_.toEncoded(QUrl::StripTrailingSlash);
    address += QByteArrayLiteral("/html/?q=") + encodedQuery(*query);
    // The query is already percent-encoded, so the address is parsed as encoded bytes. StrictMode
    // makes a malformed one invalid instead of mending it, and the next check turns it away.
    const QUrl url = QUrl::fromEncoded(address, QUrl::StrictMode);
    if (!WebFetch::isWebAddress(url)) {
        co_return QStringLiteral("Error: could not form search URL");
    }
    QCoro::Task<std::expected<WebResponse, QString>> fetched =
        WebFetch::get(url, headers(QByteArrayLiteral("User-Agent"), kSearchAgent), 15s);
    const auto response = co_await fetched;
    if (!response) {
        co_return QStringLiteral("Web search failed: ") + response.error() +
            QStringLiteral(". Try using read_url with a direct documentation URL instead.");
    }
    co_return answerForPage(*query, response->body);
}

// Scripts and styles must go before the tags: once their tags were gone, their code would stay as
// page text. Blanks are folded last because each removed tag leaves one: "<p>a</p><p>b</p>"
// becomes " a  b " and then "a b".
QString ReadURLExecutor::cleanedPageText(const QString& html) {
    static const QRegularExpression script = pattern(R"(<script[^>]*>[\s\S]*?</script>)");
    static const QRegularExpression style = pattern(R"(<style[^>]*>[\s\S]*?</style>)");
    static const QRegularExpression blanks = pattern(R"(\s+)");
    QString text = html;
    text.remove(script);
    text.remove(style);
    text.replace(tagPattern(), QStringLiteral(" "));
    text.replace(blanks, QStringLiteral(" "));
    return text.trimmed();
}

namespace {

// A GET of an address the model gave, sent where the gate judged it to lead and
// followed no further than that host.
QCoro::Task<std::expected<WebResponse, QString>>
fetchJudged(QUrl url, WebFetch::Headers fields, std::chrono::milliseconds timeout, ToolContext context) {
    // The parameters are taken by value, so they live in the coroutine's frame and outlast the
    // caller's own copies while the request is under way.
    HttpExchange::Request request;
    request.url = url;
    request.headers = std::move(fields);
    request.timeout = timeout;
    request.address = context.judgedAddress(url);
    QCoro::Task<std::expected<WebResponse, QString>> sending =
        HttpExchange::send(std::move(request), context.cancellation);
    co_return co_await sending;
}

} // namespace

QCoro::Task<QString> ReadURLExecutor::execute(QJsonObject arguments, ToolContext context) {
    const std::optional<QString> address = ToolArguments(std::move(arguments)).text(u"url");
    // A missing argument gives an empty QUrl, which fails the same check as a bad address. Past
    // that check address holds a value and may be dereferenced.
    const QUrl url = address ? QUrl(*address, QUrl::StrictMode) : QUrl();
    if (!WebFetch::isWebAddress(url)) {
        co_return QStringLiteral("Error: invalid URL");
    }
    QCoro::Task<std::expected<WebResponse, QString>> fetched =
        fetchJudged(url, headers(QByteArrayLiteral("User-Agent"), kReaderAgent), 20s, std::move(context));
    const auto response = co_await fetched;
    if (!response) {
        co_return QStringLiteral("Error fetching URL: ") + response.error();
    }
    // Only 200 counts as a page, so even a 204 is reported by its number. An answer without a
    // status passes.
    if (response->status && *response->status != 200) {
        co_return QStringLiteral("HTTP %1 for ").arg(*response->status) + *address;
    }
    // An undecodable body of 512 bytes reads as "(binary content, 512 bytes)", which the cleaning
    // leaves as it is.
    const std::optional<QString> page = ConfinedFile::decodeUtf8(response->body);
    const QString text = cleanedPageText(
        page ? *page : QStringLiteral("(binary content, %1 bytes)").arg(response->body.size()));
    const qsizetype characters = Graphemes::count(text);
    // The count is that of the whole cleaned text, also when it is cut below. The address is
    // joined with + and kept out of arg(), which would take a "%20" in it for a place marker.
    const QString head =
        QStringLiteral("Content from ") + *address + QStringLiteral(" (%1 chars").arg(characters);
    // A text of exactly 12000 passes whole; one of 12001 loses its last character and gains the
    // notice, which the limit does not count.
    if (characters <= kPageCharacters) {
        co_return head + QStringLiteral("):\n\n") + text;
    }
    co_return head + QStringLiteral(", truncated):\n\n") + Graphemes::prefix(text, kPageCharacters) +
        QStringLiteral("\n\n[Truncated at 12000 characters]");
}

QCoro::Task<QString> FetchJsonExecutor::execute(QJsonObject arguments, ToolContext context) {
    const std::optional<QString> address = ToolArguments(std::move(arguments)).text(u"url");
    const QUrl url = address ? QUrl(*address, QUrl::StrictMode) : QUrl();
    if (!WebFetch::isWebAddress(url)) {
        co_return QStringLiteral("Error: invalid URL");
    }
    QCoro::Task<std::expected<WebResponse, QString>> fetched =
        fetchJudged(url, headers(QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json")), 60s,
                    std::move(context));
    const auto response = co_await fetched;
    if (!response) {
        co_return QStringLiteral("Error: ") + response.error();
    }
    // The status is not looked at: an error body in JSON is shown like any other.
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(response->body, &error);
    // A bare number or string is turned down even if the parser accepts it.
    if (error.error != QJsonParseError::NoError || !(document.isObject() || document.isArray())) {
        co_return QStringLiteral("Response is not valid JSON");
    }
    // Writing and decoding may each give nothing, and both cases end in the message below. The
    // bytes are turned back into a QString because counting and cutting work on one.
    const std::optional<QByteArray> pretty = JsonTextWriter::readableText(
        document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array()));
    const std::optional<QString> text = pretty ? ConfinedFile::decodeUtf8(*pretty) : std::nullopt;
    if (!text) {
        co_return QStringLiteral("Response is not valid JSON");
    }
    if (Graphemes::count(*text) <= kJsonCharacters) {
        co_return *text;
    }
    co_return Graphemes::prefix(*text, kJsonCharacters) + QStringLiteral("\n\n[Truncated]");
}

} // namespace tolva
