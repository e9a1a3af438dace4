/*
 * Turns a conversation into the forms that leave the program: Markdown text, compact JSON, file
 * names, a drag and clipboard item, and files in the private temporary folder. Text is built first
 * as a value, and the two functions that write files share one helper, which takes its names from
 * exportFileName. System messages are skipped in the Markdown forms, while the JSON goes through
 * encodeConversation and is refused as a whole if a value in it has no JSON form. Both file name
 * makers cut their result through utf8Prefix, so a name stays within a byte limit without
 * splitting a character.
 */
#include "core/conversation_export.h"

#include "core/conversation_coding.h"
#include "core/graphemes.h"
#include "core/unicode_classes.h"
#include "os/atomic_file.h"
#include "os/paths.h"
#include "os/tolva_logger.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringList>
#include <QTextBoundaryFinder>
#include <QUrl>
#include <cmath>

namespace tolva {

namespace {

// Qt has long and short styles only. The medium style is the long one without
// the weekday and with abbreviated month names ("Jan 5, 2024", "5. Jan. 2024").
QString mediumDateFormat(const QLocale& locale) {
    QString format = locale.dateFormat(QLocale::LongFormat);
    static const QRegularExpression weekdayFirst(QStringLiteral("^dddd[\\s,\u060C.]*"),
                                                 QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression weekdayElsewhere(QStringLiteral("[\\s,\u060C]*dddd"),
                                                     QRegularExpression::UseUnicodePropertiesOption);
    // Has to run before weekdayElsewhere, because it also takes the separators after a leading
    // weekday: "dddd, MMMM d, yyyy" becomes "MMMM d, yyyy" here and "MMM d, yyyy" below. The other
    // pattern takes only separators before the weekday, so run first it would leave ", MMMM d,
    // yyyy".
    format.remove(weekdayFirst);
    format.remove(weekdayElsewhere);
    format.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    return format.trimmed();
}

QString sectionHeading(Message::Role role) {
    switch (role) {
    case Message::Role::user:
        return QStringLiteral("## User\n\n");
    case Message::Role::assistant:
        return QStringLiteral("## Assistant\n\n");
    case Message::Role::tool:
        return QStringLiteral("*(Tool result)*\n\n");
    case Message::Role::system:
        // Gives an empty heading; callers skip system messages before asking for one.
        break;
    }
    return {};
}

// Walks the whole value and stops at the first part that cannot be written. encodeConversation
// marks a date that is not finite with null, and optional fields without a value are left out, so
// a null at any depth means a lost value and not an absent one.
bool encodesFully(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::Double:
        return std::isfinite(value.toDouble());
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        // The stored form never writes null; one here stands for a value that
        // has no JSON form.
        return false;
    case QJsonValue::Array: {
        const QJsonArray array = value.toArray();
        return std::all_of(array.begin(), array.end(), [](const QJsonValue& v) { return encodesFully(v); });
    }
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        return std::all_of(object.begin(), object.end(), [](const QJsonValue& v) { return encodesFully(v); });
    }
    default:
        return true;
    }
}

// The longest prefix of `text` that fits in `maxUtf8Bytes`, cut between characters.
QString utf8Prefix(const QString& text, qsizetype maxUtf8Bytes) {
    if (text.toUtf8().size() <= maxUtf8Bytes) {
        return text;
    }
    // Cuts at grapheme boundaries, so an accent or a joined emoji stays with its base. With a
    // limit of 200, "a" followed by 100 "é" is 201 bytes and comes back as "a" and 99 "é", 199
    // bytes. If the first character alone is over the limit, the result is empty and callers need
    // a fallback. The finder gives -1 past the end, which ends the loop.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype fits = 0;
    for (qsizetype next = finder.toNextBoundary(); next > 0; next = finder.toNextBoundary()) {
        if (QStringView(text).left(next).toUtf8().size() > maxUtf8Bytes) {
            break;
        }
        fits = next;
    }
    return text.left(fits);
}

// File names hold at most 255 bytes; leave room for the suffix and for the
// "-<n>" or temporary-file additions tools make.
constexpr qsizetype kMaxStemBytes = 200;

// Logs a failure as well as returning it, because itemProvider drops the error and just leaves out
// the URL. `fileName` is joined to the folder as it stands, so it must be a single name without
// separators, as exportFileName makes it.
std::expected<QString, QString> writeToPrivateTemporary(const QString& fileName, const QByteArray& bytes) {
    const auto folder = Paths::privateTemporary();
    if (!folder) {
        qCWarning(TolvaLogger::persistence).noquote()
            << "Could not write" << fileName << ":" << folder.error();
        return std::unexpected(folder.error());
    }
    const QString path = *folder + u'/' + fileName;
    if (const auto written = AtomicFile::write(path, bytes); !written) {
        qCWarning(TolvaLogger::persistence).noquote()
            << "Could not write" << fileName << ":" << written.error();
        return std::unexpected(written.error());
    }
    return path;
}

} // namespace

QString mediumDateShortTime(Date date, const QLocale& locale, const QTimeZone& zone) {
    // The zone is applied before date and time are split, so the day is the one in that zone:
    // 23:30 UTC on 5 January is shown as 6 January at UTC+1.
    const QDateTime local = date.toDateTime().toTimeZone(zone);
    return locale.toString(local.date(), mediumDateFormat(locale)) + QStringLiteral(", ") +
           locale.toString(local.time(), QLocale::ShortFormat);
}

QString asMarkdown(const Conversation& conversation) {
    return asMarkdown(conversation, QLocale(), QTimeZone::systemTimeZone());
}

QString asMarkdown(const Conversation& conversation, const QLocale& locale, const QTimeZone& zone) {
    // Uses the same test as the loop below, so the number in the created line equals the number of
    // sections.
    const auto shown = std::count_if(conversation.messages.cbegin(), conversation.messages.cend(),
                                     [](const Message& m) { return m.role != Message::Role::system; });
    // Pieces are joined with single newlines, so an empty string stands for a blank line. The one
    // before each "---" is needed: directly under a line of text, Markdown reads "---" as a
    // heading underline and not as a rule. The last empty piece makes the text end in a newline.
    QStringList pieces{
        QStringLiteral("# ") + conversation.title,
        QString(),
        QStringLiteral("*Created: ") + mediumDateShortTime(conversation.createdAt, locale, zone) +
            QStringLiteral(" \u00B7 ") + QString::number(shown) + QStringLiteral(" messages*"),
        QString(),
        QStringLiteral("---"),
        QString(),
    };
    for (const Message& message : conversation.messages) {
        if (message.role == Message::Role::system) {
            continue;
        }
        pieces << sectionHeading(message.role) + message.content << QString() << QStringLiteral("---")
               << QString();
    }
    return pieces.join(u'\n');
}

std::optional<QByteArray> conversationJson(const Conversation& conversation) {
    const QJsonObject object = encodeConversation(conversation);
    // Checked on the value before any text is made. The list writer puts 0 for such a date; here
    // the caller gets nothing instead of an altered conversation.
    if (!encodesFully(object)) {
        return std::nullopt;
    }
    return JsonEncode::compact(object);
}

// Replaces characters first, then strips the front, then cuts. "../a/b" with ".md" turns into
// "..-a-b" and ends as "-a-b.md".
QString exportFileName(const QString& title, QStringView suffix) {
    QString stem;
    stem.reserve(title.size());
    for (const QChar c : title) {
        if (c == u'/' || c == u'\\') {
            stem.append(u'-');
        } else if (c.category() == QChar::Other_Control) {
            stem.append(u' ');
        } else {
            stem.append(c);
        }
    }
    // A leading dot would hide the file (or make "." and "..").
    qsizetype start = 0;
    // Dots and spaces are dropped in one loop because they can alternate: stripping each kind once
    // would leave a dot at the front of ". .x".
    while (start < stem.size() && (stem.at(start) == u'.' || stem.at(start).isSpace())) {
        ++start;
    }
    // Trimmed before the cut so trailing spaces use up none of the 200 bytes, and again after it
    // because the cut can land just behind a space. With ".tolva" the name is at most 206 bytes.
    stem = utf8Prefix(stem.mid(start).trimmed(), kMaxStemBytes).trimmed();
    if (stem.isEmpty()) {
        stem = QStringLiteral("Conversation");
    }
    return stem + suffix.toString();
}

QString markdownExportBody(const Conversation& conversation) {
    QStringList blocks;
    for (const Message& message : conversation.messages) {
        if (message.role != Message::Role::system) {
            blocks.append(sectionHeading(message.role) + message.content);
        }
    }
    // The separator stands only between blocks, so a conversation with nothing but system messages
    // gives an empty body. A message with empty content still gives its heading.
    return blocks.join(kMarkdownExportSeparator);
}

QString markdownExportSection(const Conversation& conversation) {
    return QStringLiteral("# ") + conversation.title + QStringLiteral("\n\n") +
           markdownExportBody(conversation);
}

QString sanitizedForFilename(const QString& title) {
    static const QString fallback = QStringLiteral("conversation");
    constexpr qsizetype kMaxCharacters = 80;
    QString name;
    name.reserve(title.size());
    // Code point by code point: an unpaired surrogate reads as U+FFFD and is replaced.
    for (const char32_t c : QStringView(title).toUcs4()) {
        if (c == U'-' || c == U'_' || UnicodeClasses::isLetterMarkOrDigit(c)) {
            name.append(QString::fromUcs4(&c, 1));
        } else {
            name.append(u'-');
        }
    }
    qsizetype start = 0;
    qsizetype end = name.size();
    // Both loops stop when `start` meets `end`, so a title of dashes alone leaves a length of
    // zero, never a negative one.
    while (start < end && name.at(start) == u'-') {
        ++start;
    }
    while (end > start && name.at(end - 1) == u'-') {
        --end;
    }
    // Eighty characters of stacked marks can still be far longer than a file
    // name may be.
    name = utf8Prefix(Graphemes::prefix(name.sliced(start, end - start), kMaxCharacters), kMaxStemBytes);
    // Empty when only dashes were left, or when the first character with its stacked marks is over
    // the byte limit by itself.
    return name.isEmpty() ? fallback : name;
}

std::unique_ptr<QMimeData> itemProvider(const Conversation& conversation) {
    auto item = std::make_unique<QMimeData>();
    const auto json = conversationJson(conversation);
    // Registered first, so it is the preferred form.
    if (json) {
        item->setData(QString::fromLatin1(ConversationContentType::mimeType), *json);
    }
    const QString markdown = asMarkdown(conversation);
    item->setData(QStringLiteral("text/markdown"), markdown.toUtf8());
    item->setText(markdown);
    if (json) {
        const QString name =
            exportFileName(conversation.title, QString::fromLatin1(ConversationContentType::fileSuffix));
        // A failed write costs the item only its URL; the JSON and Markdown data set above remain.
        if (const auto path = writeToPrivateTemporary(name, *json)) {
            item->setUrls({QUrl::fromLocalFile(*path)});
        }
    }
    return item;
}

namespace ShareSheetHelper {

// The ".md" suffix keeps this file apart from the ".tolva" copy that itemProvider writes to the
// same folder under the same title.
std::expected<QString, QString> writeShareFile(const Conversation& conversation) {
    return writeToPrivateTemporary(exportFileName(conversation.title, u".md"),
                                   asMarkdown(conversation).toUtf8());
}

} // namespace ShareSheetHelper

} // namespace tolva
