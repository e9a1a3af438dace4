/*
 * Implements the small text and data tools: counting, finding links, looking up types by
 * extension, dates, JSON, Base64 and hashes. Most are plain functions wrapped by answeringWith(),
 * so they run one after another on the worker all synchronous tools share; the two hash tools are
 * executors of their own. Bad input is answered with an "Error: " text. Dates pass through one
 * form, seconds since 1970 in UTC as a double, which the parsers produce and formatDate() writes
 * out.
 */
#include "tools/exec/text_data_tools.h"

#include "core/confined_file.h"
#include "core/graphemes.h"
#include "core/json_number_literals.h"
#include "tools/exec/judged_places.h"
#include "tools/exec/synchronous_function_executor.h"
#include "tools/exec/text_file.h"
#include "tools/exec/tool_paths.h"
#include "tools/exec/worker_task.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QTimeZone>
#include <cmath>
#include <memory>

namespace tolva {

namespace {

// Seconds since 1970 of the first instant of the year 10000: later instants have no
// four-digit year to be written with.
constexpr double kLastWritableSecond = 253402300800.0;

// Keys are lower case and without the dot, the form lowercasePathExtension() gives; an entry
// written otherwise would never be found.
const QHash<QString, QString>& mimeTypes() {
    static const QHash<QString, QString> types{
        {QStringLiteral("txt"), QStringLiteral("text/plain")},
        {QStringLiteral("md"), QStringLiteral("text/plain")},
        {QStringLiteral("html"), QStringLiteral("text/html")},
        {QStringLiteral("htm"), QStringLiteral("text/html")},
        {QStringLiteral("json"), QStringLiteral("application/json")},
        {QStringLiteral("png"), QStringLiteral("image/png")},
        {QStringLiteral("jpg"), QStringLiteral("image/jpeg")},
        {QStringLiteral("jpeg"), QStringLiteral("image/jpeg")},
        {QStringLiteral("gif"), QStringLiteral("image/gif")},
        {QStringLiteral("pdf"), QStringLiteral("application/pdf")},
        {QStringLiteral("swift"), QStringLiteral("text/x-swift")},
        {QStringLiteral("py"), QStringLiteral("text/x-python")},
        {QStringLiteral("js"), QStringLiteral("text/javascript")},
        {QStringLiteral("ts"), QStringLiteral("text/typescript")},
    };
    return types;
}

// Separate from mimeTypes(), and an extension may stand in one table only: "rs" has a language but
// no MIME type here, "png" the reverse. The keys follow the same form.
const QHash<QString, QString>& languages() {
    static const QHash<QString, QString> names{
        {QStringLiteral("swift"), QStringLiteral("Swift")},
        {QStringLiteral("py"), QStringLiteral("Python")},
        {QStringLiteral("js"), QStringLiteral("JavaScript")},
        {QStringLiteral("ts"), QStringLiteral("TypeScript")},
        {QStringLiteral("rs"), QStringLiteral("Rust")},
        {QStringLiteral("go"), QStringLiteral("Go")},
        {QStringLiteral("java"), QStringLiteral("Java")},
        {QStringLiteral("kt"), QStringLiteral("Kotlin")},
        {QStringLiteral("rb"), QStringLiteral("Ruby")},
        {QStringLiteral("php"), QStringLiteral("PHP")},
        {QStringLiteral("c"), QStringLiteral("C")},
        {QStringLiteral("cpp"), QStringLiteral("C++")},
        {QStringLiteral("cc"), QStringLiteral("C++")},
        {QStringLiteral("cxx"), QStringLiteral("C++")},
        {QStringLiteral("h"), QStringLiteral("C/C++ Header")},
        {QStringLiteral("hpp"), QStringLiteral("C/C++ Header")},
        {QStringLiteral("json"), QStringLiteral("JSON")},
        {QStringLiteral("yaml"), QStringLiteral("YAML")},
        {QStringLiteral("yml"), QStringLiteral("YAML")},
        {QStringLiteral("md"), QStringLiteral("Markdown")},
        {QStringLiteral("html"), QStringLiteral("HTML")},
        {QStringLiteral("htm"), QStringLiteral("HTML")},
        {QStringLiteral("css"), QStringLiteral("CSS")},
        {QStringLiteral("sh"), QStringLiteral("Shell")},
        {QStringLiteral("bash"), QStringLiteral("Shell")},
    };
    return names;
}

// The text of count_words and extract_urls: "text" even when empty, else the file
// at "path"; the error reply otherwise.
std::expected<QString, QString> textOrFile(const ToolArguments& arguments, const ToolContext& context) {
    if (std::optional<QString> text = arguments.text(u"text")) {
        return *text;
    }
    const std::optional<QString> path = arguments.text(u"path");
    if (!path) {
        return std::unexpected(QStringLiteral("Error: provide text or path"));
    }
    // The path is made absolute against the working directory before it is judged, and the file is
    // read only through the place that comes back. A refusal's own text is the reply.
    const auto place = JudgedPlaces::find(context, ToolPaths::resolvePath(*path, context.workingDirectory));
    if (!place) {
        return std::unexpected(place.error());
    }
    std::expected<QString, QString> read = TextFile::read(*place);
    if (!read) {
        // The reader's own reason is replaced by one general text.
        return std::unexpected(QStringLiteral("Error: could not read file"));
    }
    return read;
}

// The range covers line feed, vertical tab, form feed and carriage return; the others are next
// line, line separator and paragraph separator.
bool isLineBreak(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

QString countWords(const ToolArguments& arguments, const ToolContext& context) {
    const std::expected<QString, QString> text = textOrFile(arguments, context);
    if (!text) {
        return text.error();
    }
    qsizetype words = 0;
    // Lines are breaks plus one: an empty text has 1 line, "a\nb" has 2, and so has "a\n".
    qsizetype lines = 1;
    bool inWord = false;
    for (const QChar c : *text) {
        // Every separator and line break is BMP, so looking at code units is enough.
        const bool space = c.isSpace() || isLineBreak(c);
        // A word is counted at its first character, so a text that ends inside a word needs no
        // step after the loop. "ab  c" counts at "a" and at "c": 2 words.
        if (!space && !inWord) {
            ++words;
        }
        inWord = !space;
        lines += isLineBreak(c) ? 1 : 0;
    }
    // Characters are counted by Graphemes and not by size(), which gives UTF-16 code units and
    // would count an emoji beyond the BMP as two.
    return QStringLiteral("Words: %1\nLines: %2\nCharacters: %3")
        .arg(words)
        .arg(lines)
        .arg(Graphemes::count(*text));
}

// What a link detector finds in prose: addresses with a scheme, e-mail addresses,
// and web addresses written without one (by "www." or a common top-level domain).
const QRegularExpression& linkPattern() {
    static const QRegularExpression pattern(
        QStringLiteral(
            R"re((?<scheme>\b[A-Za-z][A-Za-z0-9+.\-]*://[^\s<>"'`]+))re"
            R"re(|(?<mail>(?<![\w.+\-])(?:mailto:)?[A-Za-z0-9._%+\-]+@[A-Za-z0-9\-]+(?:\.[A-Za-z0-9\-]+)*\.[A-Za-z]{2,}\b))re"
            R"re(|(?<web>(?<![\w.@/\-])(?:www\.[A-Za-z0-9\-]+(?:\.[A-Za-z0-9\-]+)+)re"
            R"re(|(?:[A-Za-z0-9\-]+\.)+(?:com|org|net|edu|gov|io|dev|app|co|info|biz|me|ai|uk|de|fr|eu|us|ca|au|jp)))re"
            R"re(\b(?![.\-]?[A-Za-z0-9])(?:[/?#][^\s<>"'`]*)?))re"),
        QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

// A link ends before the punctuation that closes the sentence around it, and
// before a closing bracket it did not open.
QString trimmedLink(QString link) {
    while (!link.isEmpty()) {
        const QChar last = link.back();
        if (QStringLiteral(".,;:!?'\"").contains(last)) {
            link.chop(1);
        } else if ((last == u')' && link.count(u'(') < link.count(u')')) ||
                   (last == u']' && link.count(u'[') < link.count(u']'))) {
            link.chop(1);
        } else {
            break;
        }
    }
    return link;
}

QString extractUrls(const ToolArguments& arguments, const ToolContext& context) {
    const std::expected<QString, QString> text = textOrFile(arguments, context);
    if (!text) {
        return text.error();
    }
    QStringList links;
    QRegularExpressionMatchIterator matches = linkPattern().globalMatch(*text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        // A group whose branch did not match is captured as empty, so the first non-empty name
        // tells which kind of link this is.
        if (const QString scheme = match.captured(u"scheme"); !scheme.isEmpty()) {
            if (const QString link = trimmedLink(scheme); !link.endsWith(QStringLiteral("://"))) {
                links.append(link);
            }
        } else if (const QString mail = match.captured(u"mail"); !mail.isEmpty()) {
            // Not trimmed, because the mail branch can only end in a letter. An address that
            // already has "mailto:", in any case, is kept as written.
            links.append(mail.startsWith(QStringLiteral("mailto:"), Qt::CaseInsensitive)
                             ? mail
                             : QStringLiteral("mailto:") + mail);
        } else {
            links.append(QStringLiteral("http://") + trimmedLink(match.captured(u"web")));
        }
    }
    // Links stand in the order of the text, and one that occurs twice is listed twice.
    return links.isEmpty() ? QStringLiteral("No URLs found") : links.join(u'\n');
}

// Goes by the name alone and never opens the file, so the path need not exist. "a.MD" gives "md"
// and text/plain; "a.zip", which the table lacks, gives application/octet-stream.
QString fileType(const ToolArguments& arguments, const ToolContext&) {
    const std::optional<QString> path = arguments.text(u"path");
    if (!path) {
        return QStringLiteral("Error: missing path");
    }
    const QString extension = lowercasePathExtension(*path);
    return QStringLiteral("Extension: ") + extension + QStringLiteral("\nMIME: ") +
           mimeTypes().value(extension, QStringLiteral("application/octet-stream"));
}

// Judges by the extension only, like fileType(): "a.h" answers "Language: C/C++ Header (from
// extension .h)", and an extension outside the table "Unknown".
QString detectLanguage(const ToolArguments& arguments, const ToolContext&) {
    const std::optional<QString> path = arguments.text(u"path");
    if (!path) {
        return QStringLiteral("Error: missing path");
    }
    const QString extension = lowercasePathExtension(*path);
    return QStringLiteral("Language: ") + languages().value(extension, QStringLiteral("Unknown")) +
           QStringLiteral(" (from extension .") + extension + u')';
}

} // namespace

// Splits the text with one pattern, lets QDate and QTime check the ranges, then shifts the result
// to UTC. The pattern is tied with \A and \z because $ would also accept a line break at the end.
std::optional<double> parseInternetDateTime(const QString& text, FractionalSeconds fraction) {
    static const QRegularExpression iso(QStringLiteral(
        R"(\A(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(?:\.(\d+))?(?:(Z)|([+\-])(\d{2}):(\d{2}))\z)"));
    const QRegularExpressionMatch match = iso.match(text);
    // The fraction must be there exactly when it is asked for: with `required`,
    // "2024-01-02T03:04:05Z" gives nothing, and without it "2024-01-02T03:04:05.5Z" does.
    if (!match.hasMatch() || match.hasCaptured(7) != (fraction == FractionalSeconds::required)) {
        return std::nullopt;
    }
    const auto number = [&match](int group) { return match.captured(group).toInt(); };
    const QDate date(number(1), number(2), number(3));
    const QTime time(number(4), number(5), number(6));
    // The pattern checks digits only; this turns away 30 February, hour 24 and second 60.
    if (!date.isValid() || !time.isValid()) {
        return std::nullopt;
    }
    int offsetSeconds = 0;
    // Group 8 is the "Z". Without it the pattern guarantees that groups 9 to 11 hold the sign,
    // hours and minutes, whose ranges are still to be checked.
    if (match.captured(8).isEmpty()) {
        const int hours = number(10);
        const int minutes = number(11);
        if (hours > 23 || minutes > 59) {
            return std::nullopt;
        }
        offsetSeconds = (hours * 3600 + minutes * 60) * (match.captured(9) == u"-" ? -1 : 1);
    }
    // The digits after the point are cut or filled to three: "5" becomes "500", so 500 ms, and
    // "123456" becomes "123". Without a fraction the empty group becomes "000".
    const qint64 milliseconds =
        QStringView(match.captured(7)).left(3).toString().leftJustified(3, u'0').toInt();
    const qint64 utc = QDateTime(date, time, Qt::UTC).toMSecsSinceEpoch() + milliseconds;
    // The offset is how far the written time is ahead of UTC, so it is subtracted: 12:00:00+02:00
    // is 10:00:00 in UTC.
    return double(utc - qint64(offsetSeconds) * 1000) / 1000.0;
}

namespace {

// Reads the text as local time, so the same text names different instants on machines in different
// zones. The pattern fixes the shape; fromString() then refuses dates that do not exist.
std::optional<double> parseLocalDateTime(const QString& text) {
    static const QRegularExpression shape(QStringLiteral(R"(\A\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\z)"));
    if (!shape.match(text).hasMatch()) {
        return std::nullopt;
    }
    const QDateTime local = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!local.isValid()) {
        return std::nullopt;
    }
    return double(local.toMSecsSinceEpoch()) / 1000.0;
}

std::optional<double> parseSeconds(const QString& text) {
    if (text.isEmpty() || text.front().isSpace() || text.back().isSpace()) {
        return std::nullopt;
    }
    bool ok = false;
    const double seconds = QLocale::c().toDouble(text, &ok);
    // Finite and above zero: "inf", "nan", "0" and negative numbers give nothing, so an instant
    // before 1970 can only be given as a date. The C locale makes the decimal sign a point
    // whatever the user's language.
    if (!ok || !std::isfinite(seconds) || !(seconds > 0)) {
        return std::nullopt;
    }
    return seconds;
}

// The locale's time with seconds: its short form, which has none in most locales,
// with them added after the minutes.
QString mediumTimeFormat(const QLocale& locale) {
    QString format = locale.timeFormat(QLocale::ShortFormat);
    // "h:mm AP" becomes "h:mm:ss AP"; a format that already shows seconds is left alone.
    if (!format.contains(u's')) {
        format.replace(QStringLiteral("mm"), QStringLiteral("mm:ss"));
    }
    return format;
}

QString formatDate(const ToolArguments& arguments, const ToolContext&) {
    const std::optional<QString> text = arguments.text(u"date");
    if (!text) {
        return QStringLiteral("Error: missing date");
    }
    const std::optional<double> seconds = parseFormattedDate(*text);
    if (!seconds) {
        return QStringLiteral("Error: could not parse date");
    }
    // Must come before the conversions below: "1e300" passes parseSeconds(), and casting a number
    // that large to qint64 would be undefined.
    if (*seconds >= kLastWritableSecond) {
        return QStringLiteral("Error: date out of range (after the year 9999)");
    }
    const QString format = arguments.text(u"format").value_or(QStringLiteral("iso"));
    if (format == u"unix") {
        // The fraction is dropped, so 12.9 gives 12.
        return QString::number(qint64(std::trunc(*seconds)));
    }
    const QDateTime instant = QDateTime::fromMSecsSinceEpoch(qint64(std::floor(*seconds * 1000.0)), Qt::UTC);
    // These two are for reading, in the machine's time zone and the system's locale; the other
    // forms do not depend on either.
    if (format == u"short" || format == u"long") {
        const QDateTime local = instant.toLocalTime();
        const QLocale locale = QLocale::system();
        if (format == u"short") {
            return locale.toString(local, QLocale::ShortFormat);
        }
        return locale.toString(local.date(), QLocale::LongFormat) + u' ' +
               locale.toString(local.time(), mediumTimeFormat(locale));
    }
    // Reached by "iso" and by any format name not handled above. The Z is a plain letter in the
    // pattern and is right only because `instant` is in UTC.
    return instant.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
}

QString jsonParse(const ToolArguments& arguments, const ToolContext&) {
    const std::optional<QString> json = arguments.text(u"json");
    if (!json) {
        return QStringLiteral("Error: missing json");
    }
    const std::optional<QByteArray> pretty = readableJsonKeepingNumbers(json->toUtf8());
    // Text that cannot be laid out as JSON and a result that cannot be decoded end in the same
    // error.
    const std::optional<QString> text = pretty ? ConfinedFile::decodeUtf8(*pretty) : std::nullopt;
    return text ? *text : QStringLiteral("Error: invalid JSON");
}

QString base64Encode(const ToolArguments& arguments, const ToolContext&) {
    const std::optional<QString> text = arguments.text(u"text");
    if (!text) {
        return QStringLiteral("Error: missing text");
    }
    // The text is encoded as its UTF-8 bytes: "é" is C3 A9 and gives "w6k=". Base64 is pure ASCII,
    // so fromLatin1() loses nothing.
    return QString::fromLatin1(text->toUtf8().toBase64());
}

QString base64Decode(const ToolArguments& arguments, const ToolContext&) {
    const std::optional<QString> text = arguments.text(u"text");
    if (!text) {
        return QStringLiteral("Error: missing text");
    }
    // Strict: whole groups of four, padding only at the end, nothing else between.
    static const QRegularExpression strict(
        QStringLiteral(R"(\A(?:[A-Za-z0-9+/]{4})*(?:[A-Za-z0-9+/]{2}==|[A-Za-z0-9+/]{3}=)?\z)"));
    // Checked beforehand because fromBase64() by default skips characters outside the alphabet and
    // would decode a damaged text without a word.
    if (!strict.match(*text).hasMatch()) {
        return QStringLiteral("Error: invalid Base64");
    }
    const QByteArray bytes = QByteArray::fromBase64(text->toLatin1());
    // An empty text matches the pattern, and its answer is empty, not an error.
    if (bytes.isEmpty()) {
        return QString();
    }
    const std::optional<QString> decoded = ConfinedFile::decodeUtf8(bytes);
    // The byte-order mark decodeUtf8() drops is part of the decoded text here.
    if (!decoded) {
        return QStringLiteral("Error: decoded data is not valid UTF-8");
    }
    return bytes.startsWith("\xEF\xBB\xBF") ? QChar(0xFEFF) + *decoded : *decoded;
}

// Only "md5", in any case, selects MD5; no algorithm or any other name gives SHA-256. Both hash
// tools choose here, so they agree.
QCryptographicHash::Algorithm hashAlgorithm(const ToolArguments& arguments) {
    return arguments.text(u"algorithm").value_or(QString()).toLower() == u"md5" ? QCryptographicHash::Md5
                                                                                : QCryptographicHash::Sha256;
}

// Lower-case hexadecimal and a line break: 64 digits for SHA-256, 32 for MD5.
QString digestText(const QByteArray& digest) {
    return QString::fromLatin1(digest.toHex()) + u'\n';
}

// Hashes the UTF-8 bytes of the text inside execute() itself, on the caller's thread and without a
// worker.
class HashStringExecutor final : public ToolExecutor {
public:
    QCoro::Task<QString> execute(QJsonObject object, ToolContext) override {
        const ToolArguments arguments(std::move(object));
        const std::optional<QString> text = arguments.text(u"text");
        if (!text) {
            co_return QStringLiteral("Error: missing text");
        }
        co_return digestText(QCryptographicHash::hash(text->toUtf8(), hashAlgorithm(arguments)));
    }
};

// Reads the file on a worker: a large file would otherwise hold the interface.
class FileHashExecutor final : public ToolExecutor {
public:
    QCoro::Task<QString> execute(QJsonObject object, ToolContext context) override {
        const ToolArguments arguments(std::move(object));
        const std::optional<QString> path = arguments.text(u"path");
        if (!path) {
            co_return QStringLiteral("Error: missing path");
        }
        const QString resolved = ToolPaths::resolvePath(*path, context.workingDirectory);
        if (!QFileInfo::exists(resolved)) {
            co_return QStringLiteral("Error: file not found");
        }
        const auto place = JudgedPlaces::find(context, resolved);
        if (!place) {
            co_return place.error();
        }
        const QCryptographicHash::Algorithm algorithm = hashAlgorithm(arguments);
        // The lambda holds its own copies of the place and the algorithm, so the worker reads
        // nothing from this coroutine's frame. Nothing comes back both when the file cannot be
        // opened and when reading fails midway, so a digest of part of a file is never given.
        QCoro::Task<std::optional<QByteArray>> hashing =
            runOnWorker([place = *place, algorithm]() -> std::optional<QByteArray> {
                QFile file;
                if (!JudgedPlaces::openFile(place, file)) {
                    return std::nullopt;
                }
                QCryptographicHash hash(algorithm);
                // addData() reads the device piece by piece up to its end, so a large file is not
                // held in memory whole.
                if (!hash.addData(&file)) {
                    return std::nullopt;
                }
                return hash.result();
            });
        const std::optional<QByteArray> digest = co_await hashing;
        if (!digest) {
            co_return QStringLiteral("Error: could not read file: ") + resolved;
        }
        co_return digestText(*digest);
    }
};

} // namespace

QString lowercasePathExtension(QStringView path) {
    // Slashes at the end are dropped, so "/a/b.TXT/" gives "txt"; the size test leaves a lone "/"
    // standing.
    while (path.size() > 1 && path.endsWith(u'/')) {
        path.chop(1);
    }
    const QStringView name = path.mid(path.lastIndexOf(u'/') + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    // Covers both no dot (-1) and a dot in front (0): ".bashrc" is a hidden file's name, not an
    // extension. "a.tar.gz" gives "gz".
    if (dot <= 0) {
        return QString();
    }
    return name.mid(dot + 1).toString().toLower();
}

// The three forms cannot overlap, since the first needs a "T", the second a space between date and
// time, and the last is a bare number. "1700000000" fails the first two and is read as seconds.
std::optional<double> parseFormattedDate(const QString& text) {
    if (std::optional<double> seconds = parseInternetDateTime(text, FractionalSeconds::required)) {
        return seconds;
    }
    if (std::optional<double> seconds = parseLocalDateTime(text)) {
        return seconds;
    }
    return parseSeconds(text);
}

// A function added through answeringWith() runs on the shared worker, so it must not touch objects
// of the GUI thread, and a slow one delays every synchronous tool behind it.
QStringList registerTextDataTools(ToolRoutingTable& table) {
    return table.addAll({
        {QStringLiteral("count_words"), answeringWith(countWords)},
        {QStringLiteral("extract_urls"), answeringWith(extractUrls)},
        {QStringLiteral("get_file_type"), answeringWith(fileType)},
        {QStringLiteral("detect_language"), answeringWith(detectLanguage)},
        {QStringLiteral("format_date"), answeringWith(formatDate)},
        {QStringLiteral("json_parse"), answeringWith(jsonParse)},
        {QStringLiteral("base64_encode"), answeringWith(base64Encode)},
        {QStringLiteral("base64_decode"), answeringWith(base64Decode)},
        {QStringLiteral("hash_string"), std::make_shared<HashStringExecutor>()},
        {QStringLiteral("file_hash"), std::make_shared<FileHashExecutor>()},
    });
}

} // namespace tolva
