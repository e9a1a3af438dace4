/*
 * Checks the Markdown export of a conversation, the file names made from titles, and two ways a
 * conversation is handed over: a drag item and a shared file. englishMarkdown pins locale and time
 * zone so that texts can be compared exactly, and one test parses the Markdown with the cmark
 * program to check its structure. Drag and share files both land in the private temporary folder,
 * under a name derived from the title.
 */
#include "core/conversation_coding.h"
#include "core/conversation_export.h"
#include "os/paths.h"
#include "os/program_paths.h"
#include "support/event_wait.h"
#include "support/files.h"
#include "support/fixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QXmlStreamReader>
#include <cmath>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using test::readAll;

using testing::ElementsAre;
using testing::Pair;

QString fixturePath(const char* name) {
    return test::fixturePath(QStringLiteral("export/")) + QString::fromLatin1(name);
}

// A JSON parse error is passed on as decoded's error, so one check covers both steps. The streamed
// description is evaluated only when that check fails, and an empty conversation is then returned.
Conversation fixtureConversation() {
    const auto parsed = parseJson(readAll(fixturePath("conversation.json")));
    const auto decoded = parsed ? decodeConversation(*parsed) : std::unexpected(parsed.error());
    EXPECT_TRUE(decoded.has_value()) << decoded.error().description().toStdString();
    return decoded.value_or(Conversation{});
}

const QLocale kEnglish(QLocale::English, QLocale::UnitedStates);
const QTimeZone kUtc = QTimeZone::utc();

QString englishMarkdown(const Conversation& conversation) {
    return asMarkdown(conversation, kEnglish, kUtc);
}

Message plainMessage(Message::Role role, const char* content) {
    return Message::make(role, QString::fromUtf8(content));
}

// The heading and code-block nodes of cmark's XML for `markdown`, in document order.
struct MarkdownNodes {
    QList<std::pair<int, QString>> headings;
    QList<std::pair<QString, QString>> codeBlocks;
    int thematicBreaks = 0;
};

// Runs cmark over the Markdown and walks its XML output once, keeping only headings, code blocks
// and thematic breaks. If the program is not found, the test fails and the result is empty.
MarkdownNodes parseWithCmark(const QString& markdown) {
    MarkdownNodes nodes;
    const auto cmark = ProgramPaths::shared().resolve(QStringLiteral("cmark"));
    EXPECT_TRUE(cmark.has_value()) << "cmark is not installed (scripts/setup installs it)";
    if (!cmark) {
        return nodes;
    }
    QProcess process;
    process.start(*cmark, {QStringLiteral("--to"), QStringLiteral("xml")});
    process.write(markdown.toUtf8());
    // cmark reads standard input to its end, so without this it would keep waiting for more text
    // and the bounded wait below would run out.
    process.closeWriteChannel();
    EXPECT_TRUE(process.waitForFinished(test::hangBoundMs()));
    EXPECT_EQ(process.exitCode(), 0);

    QXmlStreamReader xml(process.readAllStandardOutput());
    std::optional<std::pair<int, QString>> heading;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            if (xml.name() == u"heading") {
                heading = std::pair(xml.attributes().value(QStringLiteral("level")).toInt(), QString());
            } else if (xml.name() == u"code_block") {
                // Read before the text, because readElementText moves the reader on to the closing
                // tag, where the attributes are no longer available.
                const QString info = xml.attributes().value(QStringLiteral("info")).toString();
                nodes.codeBlocks.append({info, xml.readElementText()});
            } else if (xml.name() == u"thematic_break") {
                ++nodes.thematicBreaks;
            } else if (xml.name() == u"text" && heading) {
                // Inline markup can split a heading into several text nodes, so they are joined.
                // Outside a heading the optional is empty and the text is passed over.
                heading->second += xml.readElementText();
            }
        } else if (xml.isEndElement() && xml.name() == u"heading" && heading) {
            nodes.headings.append(*heading);
            heading.reset();
        }
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    return nodes;
}

TEST(ConversationMarkdown, FixtureExportMatchesTheExpectedText) {
    const QString markdown = englishMarkdown(fixtureConversation());
    EXPECT_EQ(markdown, QString::fromUtf8(readAll(fixturePath("conversation.md"))));
}

TEST(ConversationMarkdown, ParsesIntoTheExpectedHeadingsAndCodeBlocks) {
    const MarkdownNodes nodes = parseWithCmark(englishMarkdown(fixtureConversation()));
    // A tool result is labelled in italics rather than with a heading, so there can be fewer
    // level-two headings than shown messages: here three against four.
    EXPECT_THAT(nodes.headings, ElementsAre(Pair(1, u"Build fails: undeclared x"), Pair(2, u"User"),
                                            Pair(2, u"Assistant"), Pair(2, u"Assistant")));
    EXPECT_THAT(nodes.codeBlocks,
                ElementsAre(Pair(u"cpp", u"int main() { return x; }\n"),
                            Pair(u"cpp", u"int x = 0;\nint main() { return x; }\n"), Pair(u"sh", u"make\n")));
    // One rule after the header and one after each of the four shown messages.
    EXPECT_EQ(nodes.thematicBreaks, 5);
}

TEST(ConversationMarkdown, SectionsAndCountsFollowTheShownMessages) {
    // The date is reference second 0 in English and UTC, and %1 takes the number of shown
    // messages. System messages are left out, so user, system and assistant together count as 2.
    const QString created = QStringLiteral("*Created: Jan 1, 2001, 12:00 AM \u00B7 %1 messages*");
    struct Case {
        const char* label;
        QList<Message> messages;
        QString expected;
    };
    const Case cases[] = {
        {"no messages", {}, "# T\n\n" + created.arg(0) + "\n\n---\n"},
        {"system only",
         {plainMessage(Message::Role::system, "hidden")},
         "# T\n\n" + created.arg(0) + "\n\n---\n"},
        {"one message is still messages",
         {plainMessage(Message::Role::tool, "ok")},
         "# T\n\n" + created.arg(1) + "\n\n---\n\n*(Tool result)*\n\nok\n\n---\n"},
        {"question and answer",
         {plainMessage(Message::Role::user, "Hi *there*"), plainMessage(Message::Role::system, "x"),
          plainMessage(Message::Role::assistant, "Hello")},
         "# T\n\n" + created.arg(2) +
             "\n\n---\n\n## User\n\nHi *there*\n\n---\n\n## Assistant\n\nHello\n\n---\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Conversation conversation = Conversation::make(QStringLiteral("T"), Date::fromReferenceSeconds(0));
        conversation.messages = c.messages;
        EXPECT_EQ(englishMarkdown(conversation), c.expected);
    }
}

TEST(ConversationMarkdown, CreatedDateUsesTheLocaleAndTimeZone) {
    const Date date = Date::fromReferenceSeconds(726213600); // 2024-01-06 06:00 UTC
    struct Case {
        QLocale locale;
        QTimeZone zone;
        QString text;
    };
    // Eight hours before 06:00 UTC is 22:00 on the previous day, so the zone has to be applied
    // before the date is taken, not just to the time.
    const Case cases[] = {
        {kEnglish, kUtc, QStringLiteral("Jan 6, 2024, 6:00 AM")},
        {kEnglish, QTimeZone(-8 * 3600), QStringLiteral("Jan 5, 2024, 10:00 PM")},
        {QLocale(QLocale::German, QLocale::Germany), QTimeZone(3600), QStringLiteral("6. Jan. 2024, 07:00")},
        {QLocale(QLocale::French, QLocale::France), kUtc, QStringLiteral("6 janv. 2024, 06:00")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mediumDateShortTime(date, c.locale, c.zone), c.text) << c.locale.name().toStdString();
    }
}

TEST(ConversationFileName, TitlesBecomeOneReadableEntry) {
    struct Case {
        QString title;
        QString name;
    };
    // In ../../etc/passwd the slashes become dashes, giving ..-..-etc-passwd, and the leading dots
    // go, leaving -..-etc-passwd. A title with nothing left, such as dots between spaces, falls
    // back to Conversation.
    const Case cases[] = {
        {QStringLiteral("Plain title"), QStringLiteral("Plain title.md")},
        {QStringLiteral("a/b\\c"), QStringLiteral("a-b-c.md")},
        {QStringLiteral("../../etc/passwd"), QStringLiteral("-..-etc-passwd.md")},
        {QStringLiteral(".hidden"), QStringLiteral("hidden.md")},
        {QStringLiteral("line\nbreak\ttab\u0007"), QStringLiteral("line break tab.md")},
        {QStringLiteral("\U0001F680 Launch"), QStringLiteral("\U0001F680 Launch.md")},
        {QString(), QStringLiteral("Conversation.md")},
        {QStringLiteral(" .. "), QStringLiteral("Conversation.md")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(exportFileName(c.title, u".md"), c.name) << c.title.toStdString();
    }

    // Names stay within the file system's 255 bytes, cut between characters.
    const QString rocket = QStringLiteral("\U0001F680");
    // A rocket takes 4 bytes in UTF-8 and two QChars, a surrogate pair that a cut must not split.
    // The 50 rockets expected below make 200 bytes, or 206 with the six-character suffix that
    // chopped(6) removes.
    const QString cut = exportFileName(rocket.repeated(300), u".tolva");
    EXPECT_LE(cut.toUtf8().size(), 255);
    EXPECT_TRUE(cut.endsWith(u".tolva"));
    EXPECT_EQ(cut.chopped(6), rocket.repeated(50));
}

TEST(ConversationDragItem, CarriesJsonFirstThenMarkdownAndAFile) {
    Conversation conversation = fixtureConversation();
    conversation.title = QStringLiteral("Fix a/b");
    const auto item = itemProvider(conversation);

    const QString type = QString::fromLatin1(ConversationContentType::mimeType);
    ASSERT_FALSE(item->formats().isEmpty());
    // Formats are offered in order of preference, so the complete record leads and a target that
    // understands it need not settle for the Markdown.
    EXPECT_EQ(item->formats().first(), type);
    // The type the installed MIME package gives ".tolva" files.
    QXmlStreamReader package(readAll(test::fixturePath(QStringLiteral("../../resources/tolva-mime.xml"))));
    QString declared;
    // A glob element sits inside its mime-type element, so the type seen last is the one that a
    // matching pattern belongs to.
    QString current;
    while (!package.atEnd()) {
        if (package.readNext() != QXmlStreamReader::StartElement) {
            continue;
        }
        if (package.name() == u"mime-type") {
            current = package.attributes().value(QStringLiteral("type")).toString();
        } else if (package.name() == u"glob" &&
                   package.attributes().value(QStringLiteral("pattern")) == u"*.tolva") {
            declared = current;
        }
    }
    EXPECT_EQ(declared, type);
    const auto parsed = parseJson(item->data(type));
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(decodeConversation(*parsed), conversation);

    const QString markdown = asMarkdown(conversation);
    EXPECT_EQ(item->text(), markdown);
    EXPECT_EQ(item->data(QStringLiteral("text/markdown")), markdown.toUtf8());

    ASSERT_EQ(item->urls().size(), 1);
    const QFileInfo file(item->urls().first().toLocalFile());
    EXPECT_EQ(file.fileName(), u"Fix a-b.tolva");
    EXPECT_EQ(file.absolutePath(), Paths::privateTemporary().value());
    // The file holds the same bytes as the JSON format, so a target that takes only files still
    // gets the whole conversation.
    EXPECT_EQ(readAll(file.filePath()), item->data(type));
}

TEST(ConversationDragItem, UnencodableConversationStillGivesTheMarkdown) {
    Conversation conversation = Conversation::make(QStringLiteral("Odd"), Date::fromReferenceSeconds(0));
    conversation.messages = {plainMessage(Message::Role::user, "hi")};
    // A NaN date makes the encoding of a single conversation fail, whereas saving a list replaces
    // it with the reference date. Without the JSON there is neither the custom format nor a file,
    // but the text stays.
    conversation.messages[0].timestamp = Date::fromReferenceSeconds(std::nan(""));
    const auto item = itemProvider(conversation);
    EXPECT_EQ(item->formats().contains(QString::fromLatin1(ConversationContentType::mimeType)), false);
    EXPECT_TRUE(item->urls().isEmpty());
    EXPECT_EQ(item->text(), asMarkdown(conversation));
}

TEST(ShareSheetHelper, WritesTheMarkdownDirectlyIntoThePrivateTemporaryFolder) {
    Conversation conversation = fixtureConversation();
    conversation.title = QStringLiteral("Share/this");
    const auto path = ShareSheetHelper::writeShareFile(conversation);
    ASSERT_TRUE(path.has_value()) << path.error().toStdString();
    EXPECT_EQ(*path, Paths::privateTemporary().value() + QStringLiteral("/Share-this.md"));
    EXPECT_EQ(readAll(*path), asMarkdown(conversation).toUtf8());

    // A second share of the same title replaces the file.
    conversation.messages.clear();
    EXPECT_EQ(ShareSheetHelper::writeShareFile(conversation), path);
    EXPECT_EQ(readAll(*path), asMarkdown(conversation).toUtf8());

    // A failed write is reported, so no caller offers a file that is not there.
    conversation.title = QStringLiteral("Blocked");
    const QString blocked = Paths::privateTemporary().value() + QStringLiteral("/Blocked.md");
    // A folder with something in it now stands where the file should go, so the file can neither
    // be opened for writing nor renamed over it.
    ASSERT_TRUE(QDir().mkpath(blocked + QStringLiteral("/inside")));
    EXPECT_FALSE(ShareSheetHelper::writeShareFile(conversation).has_value());
    EXPECT_TRUE(QFileInfo(blocked).isDir());
}

} // namespace
} // namespace tolva
