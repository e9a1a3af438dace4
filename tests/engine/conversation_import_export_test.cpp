/*
 * Drives a view model inside a test harness through exporting and importing conversations, opening
 * single-conversation files and answering file panels. The results are then read back from the
 * list, the status message, the stored history and the bytes on disk. Tests built on
 * startWithFixture begin with four conversations, the view model's own new one at index 0 and the
 * fixture's three behind it, and their expected counts and indices depend on that order. Tests
 * that need exact content build it with conversationWith instead. Markdown is checked both as
 * literal text and through an external CommonMark parser, while the last test covers how titles
 * turn into file names.
 */
#include "chat_view_model_harness.h"
#include "core/conversation_export.h"
#include "engine/chat_view_model.h"
#include "engine/conversation_list.h"
#include "os/program_paths.h"
#include "support/event_wait.h"
#include "support/log_capture.h"
#include "support/qt_printers.h"

#include <QDir>
#include <QProcess>
#include <QSet>
#include <QSignalSpy>
#include <QXmlStreamReader>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using test::ViewModelHarness;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Pair;

// Times are fixed so that two conversations built from the same input differ only in what make()
// generates. Creation is at 100 reference seconds and the pre-increment puts the first message at
// 101, the second at 102 and so on, so message times are distinct and rising.
Conversation conversationWith(const QString& title,
                              const QList<std::pair<Message::Role, QString>>& messages) {
    Conversation conversation = Conversation::make(title, Date::fromReferenceSeconds(100));
    double at = 100;
    for (const auto& [role, content] : messages) {
        conversation.messages.append(test::messageAt(role, content, ++at));
    }
    return conversation;
}

// The view model over the fixture's three conversations (after its own new one).
ChatViewModel& startWithFixture(ViewModelHarness& h) {
    h.writeConversationsFile(test::conversationsFixture(QStringLiteral("several.json")));
    return h.start();
}

// Being a set, the result drops duplicates and order. Its size equals the list's size only if
// every id is unique, and two results can be compared without caring about the order in which
// conversations arrived.
QSet<QUuid> idsOf(const QList<Conversation>& conversations) {
    QSet<QUuid> ids;
    for (const Conversation& conversation : conversations) {
        ids.insert(conversation.id);
    }
    return ids;
}

// The headings of cmark's reading of `markdown`, and how many rules and emphases
// it found.
struct MarkdownOutline {
    // Each entry pairs the heading level (1 for a conversation title, 2 for a speaker) with the
    // heading's text, in document order.
    QList<std::pair<int, QString>> headings;
    int thematicBreaks = 0;
    QStringList emphases;
    int codeBlocks = 0;
};

// Pipes the Markdown through the cmark program and walks the XML it prints, so the tests judge the
// structure a real parser sees and not just the characters written. A missing program fails the
// calling test through the EXPECT and yields an empty outline; ASSERT cannot be used here because
// the function returns a value.
MarkdownOutline outlineByCmark(const QByteArray& markdown) {
    MarkdownOutline outline;
    const auto cmark = ProgramPaths::shared().resolve(QStringLiteral("cmark"));
    EXPECT_TRUE(cmark.has_value()) << "cmark is not installed (scripts/setup installs it)";
    if (!cmark) {
        return outline;
    }
    QProcess process;
    process.start(*cmark, {QStringLiteral("--to"), QStringLiteral("xml")});
    process.write(markdown);
    // cmark reads standard input until it ends, so without closing the channel it would keep
    // waiting for more text and the wait below would run into its time limit.
    process.closeWriteChannel();
    EXPECT_TRUE(process.waitForFinished(test::hangBoundMs()));
    EXPECT_EQ(process.exitCode(), 0);

    QXmlStreamReader xml(process.readAllStandardOutput());
    // Points at the string inside the outline that receives text at the moment, or is null outside
    // headings and emphases, which is how paragraph text gets skipped. Appending to a list may
    // move its elements, so the pointer is set again right after each append.
    QString* collecting = nullptr;
    QString text;
    // The reader also reports being at the end after a parse error, so a malformed document stops
    // this loop instead of spinning. The hasError() check afterwards tells the two endings apart.
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            if (xml.name() == u"heading") {
                outline.headings.append({xml.attributes().value(QStringLiteral("level")).toInt(), QString()});
                collecting = &outline.headings.last().second;
            } else if (xml.name() == u"emph") {
                outline.emphases.append(QString());
                collecting = &outline.emphases.last();
            } else if (xml.name() == u"thematic_break") {
                ++outline.thematicBreaks;
            } else if (xml.name() == u"code_block") {
                ++outline.codeBlocks;
            } else if (xml.name() == u"text" && collecting) {
                *collecting += xml.readElementText();
            }
        } else if (xml.isEndElement() && (xml.name() == u"heading" || xml.name() == u"emph")) {
            collecting = nullptr;
        }
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    return outline;
}

// ---- JSON export and import ----

TEST(ConversationImportExport, JsonExportImportsIntoAnotherHistoryUnchanged) {
    // Two harnesses give two separate histories, so none of the exported ids is taken in the
    // target and the conversations can arrive with their ids intact. The export counts four
    // because the source's own new conversation goes out with the fixture's three.
    ViewModelHarness source;
    ChatViewModel& exporter = startWithFixture(source);
    const QString file = source.home.file(QStringLiteral("exports/all.json"));
    exporter.exportConversations(file);
    EXPECT_EQ(exporter.importExportMessage(), QStringLiteral("Exported 4 conversations as JSON."));

    ViewModelHarness target;
    ChatViewModel& importer = target.start();
    // Taken before the import, because it is needed twice afterwards: as the expected first entry
    // of the list, with the imported ones appended behind it, and as the conversation that must
    // still be selected.
    const Conversation own = test::listedConversations(importer).first();
    importer.importConversations(file);
    EXPECT_EQ(importer.importExportMessage(), QStringLiteral("Imported 4 conversations."));
    EXPECT_EQ(test::listedConversations(importer),
              QList<Conversation>{own} + test::listedConversations(exporter));
    // Saved at once (those with messages), and the one on screen stays.
    EXPECT_EQ(*target.storedConversations(), test::keptConversations(importer));
    EXPECT_EQ(importer.currentConversation()->id, own.id);
}

TEST(ConversationImportExport, ImportedConversationsWhoseIdIsTakenGetFreshOnes) {
    ViewModelHarness h;
    ChatViewModel& vm = startWithFixture(h);
    const QList<Conversation> before = test::listedConversations(vm);
    const QString file = h.home.file(QStringLiteral("again.json"));
    // One conversation twice in the file: the second copy must not share the first's id either.
    h.home.write(QStringLiteral("again.json"), encodeConversationsJson(before + QList{before.at(1)}));
    // Remembers how many conversations the indexer had already received, so that the later
    // mid(indexed) looks only at what this import added and not at what start-up indexed.
    const qsizetype indexed = h.indexer.indexed.size();

    vm.importConversations(file);
    EXPECT_EQ(vm.importExportMessage(), QStringLiteral("Imported 5 conversations."));
    // Four conversations were there and the file holds five (the same four plus a second copy of
    // the one at index 1), which makes nine. All five imported ids collide, either with the list
    // or with each other, so nine distinct ids mean each copy got its own.
    ASSERT_EQ(vm.conversations().size(), 9);
    EXPECT_EQ(test::listedConversations(vm).mid(0, 4), before);
    const QList<Conversation> added = test::listedConversations(vm).mid(4);
    EXPECT_EQ(idsOf(test::listedConversations(vm)).size(), 9);
    for (qsizetype i = 0; i < added.size(); ++i) {
        Conversation same = added.at(i);
        // Puts the original id back on a copy so that whole conversations can be compared with ==.
        // The file's order is kept, so added.at(4) is matched against the duplicate, before.at(1).
        same.id = (before + QList{before.at(1)}).at(i).id;
        EXPECT_EQ(same, (before + QList{before.at(1)}).at(i)) << "everything but the id is kept";
    }
    // In the desktop's search at once, under their fresh ids.
    EXPECT_EQ(idsOf(h.indexer.indexed.mid(indexed)), idsOf(added));
    EXPECT_EQ(*h.storedConversations(), test::keptConversations(vm));
}

TEST(ConversationImportExport, ExportsTakeTheSelectedConversationsInListOrder) {
    ViewModelHarness h;
    ChatViewModel& vm = startWithFixture(h);
    const QList<Conversation> all = test::listedConversations(vm);
    const QString file = h.home.file(QStringLiteral("some.json"));

    // The set names index 3 before index 1 and adds an id that no conversation has. The file must
    // still hold 1 then 3, and the unknown id must neither fail the export nor be counted in the
    // message.
    vm.exportConversations(file, QSet<QUuid>{all.at(3).id, all.at(1).id, QUuid::createUuid()});
    EXPECT_EQ(decodeConversationsJson(test::readFile(file)), (QList{all.at(1), all.at(3)}));
    EXPECT_EQ(vm.importExportMessage(), QStringLiteral("Exported 2 conversations as JSON."));

    vm.exportConversationsAsMarkdown(file, QSet<QUuid>{all.at(2).id});
    EXPECT_EQ(test::readFile(file), markdownExportSection(all.at(2)).toUtf8());
    EXPECT_EQ(vm.importExportMessage(), QStringLiteral("Exported 1 conversation as Markdown."));

    // Iterates over the copy taken earlier, so deleting from the view model does not disturb the
    // loop. With the list emptied, an export still succeeds and overwrites the file left by the
    // previous export; for JSON that means an empty array, which remains a valid document.
    for (const Conversation& conversation : all) {
        vm.deleteConversation(conversation);
    }
    vm.exportConversations(file);
    EXPECT_EQ(test::readFile(file), QByteArray("[]"));
    EXPECT_EQ(vm.importExportMessage(), QStringLiteral("Exported 0 conversations as JSON."));
    vm.exportConversationsAsMarkdown(file);
    EXPECT_EQ(test::readFile(file), QByteArray());
    EXPECT_EQ(vm.importExportMessage(), QStringLiteral("Exported 0 conversations as Markdown."));
}

TEST(ConversationImportExport, FailedImportsLeaveTheListAndTheFileAlone) {
    ViewModelHarness h;
    ChatViewModel& vm = startWithFixture(h);
    h.settle();
    const QList<Conversation> before = test::listedConversations(vm);
    // Attached only after settling, so saves finished during start-up are not counted. The second
    // settle() after the loop gives a save wrongly triggered by a failed import time to show up
    // before the count is compared with zero.
    QSignalSpy writes(&vm, &ChatViewModel::conversationsSaveFinished);
    struct Case {
        const char* label;
        QString path;
        const char* reason;
    };
    // The cases fail at successive stages: finding the file, opening it, parsing it, finding an
    // array at the top, and reading a record. The last one shows that an import is all or nothing,
    // since one bad record leaves the list exactly as it was.
    const Case cases[] = {
        {"no file", h.home.file(QStringLiteral("missing.json")), "there is no file at"},
        {"a folder", h.home.path(), "cannot open"},
        {"not JSON", h.home.write(QStringLiteral("text.json"), "# notes"), ""},
        {"not an array",
         h.home.write(QStringLiteral("object.json"),
                      test::conversationsFixture(QStringLiteral("not-an-array.json"))),
         ""},
        {"one record broken",
         h.home.write(QStringLiteral("role.json"),
                      test::conversationsFixture(QStringLiteral("unknown-role.json"))),
         "role"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Overwrites the message of the previous case. Otherwise an import that failed silently
        // could pass on the "Import failed: " text left by the one before it.
        vm.setImportExportMessage(QStringLiteral("earlier"));
        vm.importConversations(c.path);
        ASSERT_TRUE(vm.importExportMessage().has_value());
        EXPECT_THAT(vm.importExportMessage()->toStdString(), testing::StartsWith("Import failed: "));
        EXPECT_THAT(vm.importExportMessage()->toStdString(), HasSubstr(c.reason));
        EXPECT_EQ(test::listedConversations(vm), before);
    }
    h.settle();
    EXPECT_EQ(writes.count(), 0);
}

// A file opened at launch waits for the stored conversations: it goes behind
// them, and an id one of them has is not taken twice.
TEST(ConversationImportExport,
     AConversationFileOpenedWhileTheStoredOnesAreReadComesAfterThemWithAnIdOfItsOwn) {
    ViewModelHarness h;
    h.writeConversationsFile(test::conversationsFixture(QStringLiteral("several.json")));
    const auto stored = decodeConversationsJson(test::conversationsFixture(QStringLiteral("several.json")));
    ASSERT_TRUE(stored.has_value());
    // Holds one bare conversation object and not an array, and reuses the first stored
    // conversation, so its id is certain to collide once the stored ones have been read.
    const QString file = h.home.write(QStringLiteral("again.tolva"), *conversationJson(stored->first()));
    ChatViewModel& vm = h.startLoading();

    // Called straight after startLoading(), without waiting for the stored conversations. The list
    // is complete at five: the new one at index 0, the three stored at 1 to 3, and the opened one
    // last, which also becomes the current conversation.
    vm.openConversationFile(file);
    ASSERT_TRUE(test::waitUntil([&] { return vm.conversations().size() == 5; }));
    const QList<Conversation> listed = test::listedConversations(vm);
    EXPECT_EQ(listed.mid(1, 3), *stored);
    EXPECT_NE(listed.last().id, stored->first().id);
    EXPECT_EQ(listed.last().messages, stored->first().messages);
    EXPECT_EQ(vm.currentConversation()->id, listed.last().id);
}

TEST(ConversationImportExport, AConversationFileIsImportedAndSelectedOrSaysWhyNot) {
    ViewModelHarness h;
    ChatViewModel& vm = startWithFixture(h);
    h.settle();
    const Conversation deploy =
        conversationWith(QStringLiteral("Deploy notes"),
                         {{Message::Role::user, "deploy it"}, {Message::Role::assistant, "Done."}});
    const QString file = h.home.write(QStringLiteral("Deploy notes.tolva"), *conversationJson(deploy));
    const QList<Conversation> before = test::listedConversations(vm);

    vm.openConversationFile(file);
    EXPECT_EQ(vm.importExportMessage(), QStringLiteral("Opened \u201CDeploy notes\u201D."));
    // The id in the file is still free on this first opening, so the conversation is added with it
    // unchanged and compares equal to deploy as a whole. Only the second opening, when that id is
    // taken, leads to a fresh one.
    EXPECT_EQ(test::listedConversations(vm), before + QList{deploy});
    ASSERT_TRUE(vm.currentConversation().has_value());
    EXPECT_EQ(*vm.currentConversation(), deploy);
    EXPECT_EQ(*h.storedConversations(), test::keptConversations(vm));
    // Opened again: a copy of its own, which is then the one shown.
    vm.openConversationFile(file);
    ASSERT_EQ(vm.conversations().size(), before.size() + 2);
    EXPECT_NE(vm.currentConversation()->id, deploy.id);
    EXPECT_EQ(vm.currentConversation()->messages, deploy.messages);

    // The list and selection as they stand after both successful openings; each damaged file below
    // must leave the two exactly like this.
    const QList<Conversation> opened = test::listedConversations(vm);
    const Conversation shown = *vm.currentConversation();
    h.settle();
    QSignalSpy writes(&vm, &ChatViewModel::conversationsSaveFinished);
    // Covers a missing file, one cut off 20 bytes before its end, a JSON array and a record with
    // an unknown role. The array case matters because encodeConversationsJson output is fine for
    // importConversations but is refused here, even with a single conversation in it.
    const std::pair<QString, const char*> damaged[] = {
        {h.home.file(QStringLiteral("missing.tolva")), "there is no file at"},
        {h.home.write(QStringLiteral("cut.tolva"), conversationJson(deploy)->chopped(20)), ""},
        {h.home.write(QStringLiteral("list.tolva"), encodeConversationsJson({deploy})),
         "the file holds no conversation"},
        {h.home.write(QStringLiteral("role.tolva"),
                      R"({"id":"A","title":"x","messages":[{"role":"robot"}]})"),
         ""},
    };
    for (const auto& [path, reason] : damaged) {
        SCOPED_TRACE(path.toStdString());
        vm.openConversationFile(path);
        ASSERT_TRUE(vm.importExportMessage().has_value());
        EXPECT_THAT(vm.importExportMessage()->toStdString(),
                    testing::StartsWith("Could not open the conversation file: "));
        EXPECT_THAT(vm.importExportMessage()->toStdString(), HasSubstr(reason));
        EXPECT_EQ(test::listedConversations(vm), opened);
        EXPECT_EQ(*vm.currentConversation(), shown);
    }
    h.settle();
    EXPECT_EQ(writes.count(), 0);
}

TEST(ConversationImportExport, FailedExportsAreShownAndLoggedAndASuccessReplacesTheMessage) {
    ViewModelHarness h;
    ChatViewModel& vm = startWithFixture(h);
    // A folder stands where the file should go.
    const QString blocked = h.home.file(QStringLiteral("blocked"));
    // Creating the nested folder also creates `blocked` as its parent and leaves it non-empty.
    // Writing a file at that path must then fail, and the folder must still be there afterwards.
    ASSERT_TRUE(QDir().mkpath(blocked + QStringLiteral("/inside")));
    const QString free = h.home.file(QStringLiteral("free.out"));
    // Pairs one export call with its expected texts. The message on screen begins with "Export
    // failed: " for both formats, whereas the log line names Markdown separately, hence a field
    // for the logged prefix only.
    struct Case {
        const char* label;
        std::function<void(const QString&)> exportTo;
        const char* logged;
        QString succeeded;
    };
    const Case cases[] = {
        {"JSON", [&](const QString& path) { vm.exportConversations(path); },
         "Export failed: ", QStringLiteral("Exported 4 conversations as JSON.")},
        {"Markdown", [&](const QString& path) { vm.exportConversationsAsMarkdown(path); },
         "Export as Markdown failed: ", QStringLiteral("Exported 4 conversations as Markdown.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Declared inside the loop so that each case starts with an empty capture. StartsWith then
        // requires this case's failure to be the first thing logged in the category.
        test::LogCapture log;
        c.exportTo(blocked);
        ASSERT_TRUE(vm.importExportMessage().has_value());
        EXPECT_THAT(vm.importExportMessage()->toStdString(), testing::StartsWith("Export failed: "));
        EXPECT_THAT(vm.importExportMessage()->toStdString(), HasSubstr("blocked"));
        EXPECT_THAT(log.text("com.tolva.app.general"), testing::StartsWith(c.logged));
        EXPECT_TRUE(QFileInfo(blocked).isDir());

        c.exportTo(free);
        EXPECT_EQ(vm.importExportMessage(), c.succeeded);
    }
}

// ---- Markdown ----

TEST(ConversationImportExport, MarkdownHoldsTheContentsOfEachConversationBetweenRules) {
    // Covers the three shapes a body can take: mixed roles, system messages only, and no messages.
    // System messages are left out together with their rule, so four messages give three blocks
    // and two rules, and a tool result is introduced by an emphasised line instead of a heading.
    const QList<Conversation> conversations{
        conversationWith(QStringLiteral("Plan"), {{Message::Role::system, QStringLiteral("hidden prompt")},
                                                  {Message::Role::user, QStringLiteral("Make a plan")},
                                                  {Message::Role::assistant, QStringLiteral("Step one")},
                                                  {Message::Role::tool, QStringLiteral("ok")}}),
        conversationWith(QStringLiteral("Only system"), {{Message::Role::system, QStringLiteral("x")}}),
        conversationWith(QStringLiteral("Empty"), {}),
    };
    EXPECT_EQ(
        ChatViewModel::markdownString(conversations.at(0)),
        QStringLiteral(
            "## User\n\nMake a plan\n\n---\n\n## Assistant\n\nStep one\n\n---\n\n*(Tool result)*\n\nok"));
    EXPECT_EQ(ChatViewModel::markdownString(conversations.at(1)), QString());

    ViewModelHarness h;
    ChatViewModel& vm = h.start();
    // Replaces the whole list, including the new conversation made at start, so exactly these
    // three are exported. Each section is "# title", a blank line and the body, joined by
    // "\n\n---\n\n". A conversation without visible messages keeps its heading, which is why four
    // newlines follow "# Only system".
    vm.setConversations(conversations);
    const QString file = h.home.file(QStringLiteral("out.md"));
    vm.exportConversationsAsMarkdown(file);
    EXPECT_EQ(vm.importExportMessage(), QStringLiteral("Exported 3 conversations as Markdown."));
    EXPECT_EQ(test::readFile(file),
              QByteArray("# Plan\n\n## User\n\nMake a plan\n\n---\n\n## Assistant\n\nStep one\n\n---\n\n"
                         "*(Tool result)*\n\nok\n\n---\n\n# Only system\n\n\n\n---\n\n# Empty\n\n"));
}

TEST(ConversationImportExport, MarkdownExportReadsAsTheExpectedDocument) {
    ViewModelHarness h;
    ChatViewModel& vm = h.start();
    vm.setConversations({
        conversationWith(QStringLiteral(u"Grüße — 日本語"),
                         {{Message::Role::user, QStringLiteral("Why does it fail?")},
                          {Message::Role::assistant, QStringLiteral("Because:\n\n```cpp\nint x;\n```")},
                          {Message::Role::tool, QStringLiteral("exit 0")}}),
        conversationWith(QStringLiteral("Second"), {{Message::Role::user, QStringLiteral("Thanks")}}),
    });
    const QString file = h.home.file(QStringLiteral("doc.md"));
    vm.exportConversationsAsMarkdown(file);

    // Guards what a text comparison cannot show. In CommonMark a line of dashes directly below a
    // paragraph turns that paragraph into a level 2 heading, so a lost blank line would appear
    // here as an extra heading and a missing rule. The tool block adds no heading, leaving two
    // speakers under the first title.
    const MarkdownOutline outline = outlineByCmark(test::readFile(file));
    EXPECT_THAT(outline.headings, ElementsAre(Pair(1, QStringLiteral(u"Grüße — 日本語")), Pair(2, u"User"),
                                              Pair(2, u"Assistant"), Pair(1, u"Second"), Pair(2, u"User")));
    // Two rules between the three blocks of the first, one between the conversations.
    EXPECT_EQ(outline.thematicBreaks, 3);
    EXPECT_THAT(outline.emphases, ElementsAre(u"(Tool result)"));
    EXPECT_EQ(outline.codeBlocks, 1);
}

// ---- panels ----

TEST(ConversationImportExport, PanelsProposeTheirNamesAndExportWhatTheyWereOpenedFor) {
    ViewModelHarness h;
    ChatViewModel& vm = startWithFixture(h);
    // The title supplies the proposed name: the colon and the space after it each become a dash,
    // giving "Plan--beta-release", and the trailing "!" disappears.
    vm.renameConversation(*vm.currentConversation(), QStringLiteral("Plan: beta release!"));
    test::appendToCurrent(vm, {test::messageAt(Message::Role::user, QStringLiteral("Ship it"), 5)});
    const Conversation current = *vm.currentConversation();
    const QString file = h.home.file(QStringLiteral("chosen"));
    // The fake panel returns this path for each request until it is changed, so the three exports
    // below write to the same file in turn and only the last, the JSON, remains to be read and
    // imported.
    h.filePanels.answer = file;

    vm.runExportMarkdownPanel(true);
    vm.runExportMarkdownPanel(false);
    vm.runExportJSONPanel();
    using Kind = FilePanelRequest::Kind;
    using Type = FilePanelRequest::FileType;
    EXPECT_EQ(h.filePanels.shown, (QList<FilePanelRequest>{
                                      {Kind::save, Type::plainText, QStringLiteral("Plan--beta-release.md"),
                                       QStringLiteral("Export current conversation as Markdown")},
                                      {Kind::save, Type::plainText, QStringLiteral("tolva-conversations.md"),
                                       QStringLiteral("Export conversations as Markdown")},
                                      {Kind::save, Type::json, QStringLiteral("tolva-conversations.json"),
                                       QStringLiteral("Export conversations as JSON")},
                                  }));
    EXPECT_EQ(h.filePanels.shown.at(0).mimeType(), QStringLiteral("text/plain"));
    EXPECT_EQ(h.filePanels.shown.at(2).mimeType(), QStringLiteral("application/json"));
    // The last one wrote the JSON of everything.
    EXPECT_EQ(decodeConversationsJson(test::readFile(file)), test::listedConversations(vm));

    // All four ids in the file are already listed, so the import adds four copies and the list
    // grows to eight. The selection does not move, which is why the next Markdown export still has
    // to match `current`.
    vm.runImportPanel();
    EXPECT_EQ(h.filePanels.shown.last(),
              (FilePanelRequest{Kind::open, Type::json, QString(),
                                QStringLiteral("Select a conversations JSON file to import")}));
    EXPECT_EQ(vm.importExportMessage(), QStringLiteral("Imported 4 conversations."));

    h.filePanels.answer = h.home.file(QStringLiteral("current.md"));
    vm.runExportMarkdownPanel(true);
    EXPECT_EQ(test::readFile(*h.filePanels.answer), markdownExportSection(current).toUtf8());

    // A cancelled panel does nothing at all.
    h.filePanels.answer.reset();
    vm.setImportExportMessage(std::nullopt);
    vm.runExportJSONPanel();
    vm.runExportMarkdownPanel(true);
    vm.runImportPanel();
    // Three export panels, one import, one more export and three cancelled ones make eight
    // requests. Cancelled panels are therefore still shown and recorded, but they leave the
    // message unset and the list at eight.
    EXPECT_EQ(h.filePanels.shown.size(), 8);
    EXPECT_EQ(vm.importExportMessage(), std::nullopt);
    EXPECT_EQ(vm.conversations().size(), 8);
}

TEST(ConversationImportExport, ExportingTheCurrentConversationWithNoneCurrentExportsNothing) {
    ViewModelHarness h;
    ChatViewModel& vm = h.start();
    // Deleting the only conversation leaves nothing selected, and setConversations() does not
    // select one either. That gives a list with an entry but no current conversation.
    vm.deleteConversation(*vm.currentConversation());
    ASSERT_FALSE(vm.currentConversation().has_value());
    vm.setConversations(
        {conversationWith(QStringLiteral("Other"), {{Message::Role::user, QStringLiteral("hi")}})});
    h.filePanels.answer = h.home.file(QStringLiteral("current.md"));

    // With nothing current, the selection handed to the export must be empty and not absent, since
    // an export without a selection takes the whole list and would write "Other". The panel still
    // opens, under the fallback name, and the file is still written.
    vm.runExportMarkdownPanel(true);
    EXPECT_EQ(h.filePanels.shown.last().defaultName, QStringLiteral("conversation.md"));
    EXPECT_EQ(test::readFile(*h.filePanels.answer), QByteArray());
    EXPECT_EQ(vm.importExportMessage(), QStringLiteral("Exported 0 conversations as Markdown."));
}

TEST(ConversationImportExport, TitlesBecomeSafeFileNames) {
    const QString hundred = QStringLiteral("a").repeated(100);
    // A letter with many accents is one character but many bytes.
    const QString stacked = QStringLiteral("e") + QString(QChar(0x0301)).repeated(30);
    struct Case {
        QString title;
        QString name;
    };
    // Letters, digits, combining marks and underscores stay, whatever the script. Other characters
    // become one dash each without merging, and dashes at both ends are dropped, so
    // "../../etc/passwd" ends as "etc-passwd"; if nothing is left the name is "conversation". The
    // dashed hundred still yields 80 letters, so trimming comes before the cut: cutting first
    // would leave a dash and 79.
    const Case cases[] = {
        {QStringLiteral("Plan: beta release!"), QStringLiteral("Plan--beta-release")},
        {QStringLiteral("?!: ..."), QStringLiteral("conversation")},
        {QString(), QStringLiteral("conversation")},
        {hundred, hundred.left(80)},
        {QStringLiteral("-") + hundred + QStringLiteral("-"), hundred.left(80)},
        {QStringLiteral(u"日本語 テスト_v2"), QStringLiteral(u"日本語-テスト_v2")},
        {QStringLiteral(u"Grüße aus Zürich"), QStringLiteral(u"Grüße-aus-Zürich")},
        {QStringLiteral(u"e\u0301t\u00e9 \u0662\u0663"), QStringLiteral(u"e\u0301t\u00e9-\u0662\u0663")},
        {QStringLiteral(u"\U0001F680 Launch"), QStringLiteral("Launch")},
        {QStringLiteral("../../etc/passwd"), QStringLiteral("etc-passwd")},
        {QStringLiteral(".hidden"), QStringLiteral("hidden")},
        {QStringLiteral("a\nb\tc/d\\e"), QStringLiteral("a-b-c-d-e")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sanitizedForFilename(c.title), c.name) << c.title.toStdString();
    }
    // Eighty of these characters pass the 80-character limit, so only the byte limit can shorten
    // them. Each takes 1 + 30 * 2 = 61 bytes in UTF-8, so three fit in 200 (183) and a fourth does
    // not (244). The length must be a multiple of 31 code units, otherwise a letter would have
    // lost some of its accents.
    const QString cut = sanitizedForFilename(stacked.repeated(80));
    EXPECT_LE(cut.toUtf8().size(), 200);
    EXPECT_TRUE(stacked.repeated(80).startsWith(cut));
    EXPECT_EQ(cut.size() % stacked.size(), 0) << "cut between characters";
}

} // namespace
} // namespace tolva
