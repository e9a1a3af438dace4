// The MCP Servers tab and its sheets against real servers: the reference server
// from tests/peers counted beside the inspector's own listing, the fault server
// for hanging and ending, and a fake npx for quick add.
#include "mcp/mcp_test_peers.h"
#include "settings_fixture.h"
#include "support/event_wait.h"
#include "support/fake_program.h"
#include "ui/kit/segmented_control.h"
#include "ui/kit/toggle_switch.h"
#include "ui/settings/mcp_header_rows.h"
#include "ui/settings/mcp_server_sheets.h"
#include "ui/settings/mcp_servers_tab.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using test::FaultServer;
using test::peerFile;
using test::peerNode;
using test::processIsGone;
using ::testing::ElementsAre;

// Entry script of the reference server. It is a script and no program, so it is run as an argument
// of a node binary, followed by "stdio" to make it talk over its standard streams.
QString everythingServer() {
    return peerFile(QStringLiteral("@modelcontextprotocol/server-everything/dist/index.js"));
}

// How many items the inspector lists for `method` of the stdio server started
// by `server` (the reference server when none). The inspector walks every page
// of a list itself, following "nextCursor", so the count stands for the whole
// list.
qsizetype inspectorCount(const QString& method, const QString& key, QStringList server = {}) {
    // A caller with its own server gives the program first and its arguments after it, because the
    // list goes onto the inspector's command line as it stands, right behind "--cli".
    if (server.isEmpty()) {
        server = {peerNode(), everythingServer(), QStringLiteral("stdio")};
    }
    QProcess inspector;
    inspector.start(peerNode(),
                    QStringList{peerFile(QStringLiteral(
                                    "@modelcontextprotocol/inspector/clients/launcher/build/index.js")),
                                QStringLiteral("--cli")} +
                        server + QStringList{QStringLiteral("--method"), method});
    // An expectation and no assertion, since gtest's ASSERT macros need a function that returns
    // void. After a timeout the code runs on and returns whatever the partial output gives.
    EXPECT_TRUE(inspector.waitForFinished(test::hangBoundMs()));
    // Output that is no JSON object becomes an empty object, which lacks the key and so counts 0.
    // A failed run thus shows up as a wrong count in the caller's comparison.
    const QJsonObject reply = QJsonDocument::fromJson(inspector.readAllStandardOutput()).object();
    // A cursor left in the reply would mean that the listing stopped partway, and the count below
    // would then cover only some of the pages.
    EXPECT_FALSE(reply.contains(QStringLiteral("nextCursor"))) << method.toStdString();
    return reply.value(key).toArray().size();
}

// The counts of the three lists as the tab's Test message gives them.
QString inspectorMessage(const QStringList& server = {}) {
    // Each number costs its own inspector run, one after the other. The wording is always plural
    // and names all three lists, while okMessage writes "1 tool" and leaves out a zero count, so
    // the two agree only for a server with at least two items in each list.
    return QStringLiteral("OK: %1 tools, %2 resources, %3 prompts.")
        .arg(inspectorCount(QStringLiteral("tools/list"), QStringLiteral("tools"), server))
        .arg(inspectorCount(QStringLiteral("resources/list"), QStringLiteral("resources"), server))
        .arg(inspectorCount(QStringLiteral("prompts/list"), QStringLiteral("prompts"), server));
}

// Joins gtest's fixture with the settings window's. The inheritance is protected, yet each TEST_F
// body is a derived class and still reaches window, clock, h and mcpServers. Most tests write the
// servers file first and open the tab afterwards, so that the tab finds the servers in place.
class MCPServersTabTest : public ::testing::Test, protected test::SettingsFixture {
protected:
    // The reference is to the tab as it is shown now. A test that selects another tab and comes
    // back asks for the tab anew and does not keep using this reference.
    MCPServersTab& openTab() {
        open(SettingsTab::mcp);
        return tab<MCPServersTab>();
    }
    // Replaces the whole stored list without going through the tab. To add a server beside the
    // listed ones, load the list, append to it and write it back.
    void writeServers(const QList<MCPServerConfig>& servers) { MCPServerConfigStorage::save(servers); }
    // Reads the storage anew on each call, in stored order, so an expectation on it checks what
    // was saved and not what the tab shows.
    static QStringList storedIds() {
        QStringList ids;
        for (const MCPServerConfig& server : MCPServerConfigStorage::load()) {
            ids.append(server.id);
        }
        return ids;
    }
    // Runs the row's Test and waits for its message.
    QString testMessage(MCPServersTab& tab, const QString& id) {
        // The id must be one the tab lists: for another, testButton gives a null pointer, as the
        // deletion test checks.
        tab.testButton(id)->click();
        // Waits for the state to drop the "testing" mark, which happens on success and on failure
        // alike. The verdict is in the message, and the caller has to judge it.
        EXPECT_TRUE(pumpUntil([&] { return !window->state().isTestingMCPServer(id); }, 60000));
        // A test that ended without a message gives a text that no expected message equals, so the
        // caller's comparison fails readably and no empty optional is read.
        return window->state().mcpTestMessage(id).value_or(QStringLiteral("<none>"));
    }
};

TEST(MCPServerFields, ServerIds) {
    using enum MCPServerFields::IdProblem;
    // One listed server is enough for the duplicate case. The check is given the list, so the test
    // needs neither a tab nor a stored file.
    const QList<MCPServerConfig> listed{
        {QStringLiteral("fs"), QStringLiteral("fs"), true, MCPServerConfig::Http{}}};
    // The rows fix the edges of the rule: 32 characters pass and 33 are too long, a lone
    // underscore passes, while a hyphen, a dot, a space and a letter outside ASCII are refused. An
    // empty id is a problem of its own and does not count as invalid characters.
    const struct {
        QString id;
        MCPServerFields::IdProblem problem;
    } cases[] = {
        {QStringLiteral("github"), none},
        {QStringLiteral("fs"), taken},
        {QStringLiteral("a-b"), invalidCharacters},
        {QStringLiteral("é"), invalidCharacters},
        {QStringLiteral("a.b"), invalidCharacters},
        {QStringLiteral("a b"), invalidCharacters},
        {QStringLiteral("_"), none},
        {QString(32, u'x'), none},
        {QString(33, u'x'), tooLong},
        {QString(), empty},
    };
    for (const auto& [id, problem] : cases) {
        EXPECT_EQ(MCPServerFields::checkId(id, listed), problem) << id.toStdString();
    }
}

// The edit sheet shows a server's arguments as one line of text and splits it again on saving. Any
// list that did not survive the round trip would be changed by a save in which the user never
// touched that field.
TEST(MCPServerFields, ArgumentsSurviveJoiningAndSplitting) {
    // The awkward cases: no arguments, which must not come back as one empty argument, then a
    // space, quotes and a tab inside an argument.
    const QList<QStringList> lists{
        {},
        {QStringLiteral("--no-install"), QStringLiteral("@scope/pkg")},
        {QStringLiteral("/path with space/x"), QStringLiteral("b")},
        {QStringLiteral("say \"hi\""), QStringLiteral("tab\there")},
    };
    for (const QStringList& args : lists) {
        EXPECT_EQ(MCPServerFields::splitArguments(MCPServerFields::joinArguments(args)), args)
            << MCPServerFields::joinArguments(args).toStdString();
    }
    // Splitting alone: spaces in front, behind and doubled in between separate arguments but never
    // make empty ones.
    EXPECT_EQ(MCPServerFields::splitArguments(QStringLiteral("  a   b  ")), (QStringList{"a", "b"}));
}

TEST(MCPServerTests, Messages) {
    // A count of zero is left out just like a list that is absent (std::nullopt), as the next two
    // expectations show, and each noun takes its singular or plural from its own count.
    EXPECT_EQ(MCPServerTests::okMessage(1, 0, 0), QStringLiteral("OK: 1 tool."));
    EXPECT_EQ(MCPServerTests::okMessage(3, std::nullopt, 2), QStringLiteral("OK: 3 tools, 2 prompts."));
    EXPECT_EQ(MCPServerTests::okMessage(3, 1, std::nullopt), QStringLiteral("OK: 3 tools, 1 resource."));
    EXPECT_EQ(MCPServerTests::okMessage(2, 7, 1), QStringLiteral("OK: 2 tools, 7 resources, 1 prompt."));
    // The verdict is taken from the message's text alone, so a change to the wording of either
    // message has to keep passed() in step.
    EXPECT_TRUE(MCPServerTests::passed(MCPServerTests::okMessage(1, 0, 0)));
    EXPECT_FALSE(MCPServerTests::passed(MCPServerTests::kNoToolsText));
}

TEST_F(MCPServersTabTest, TheReferenceServerAddedByHandCountsWhatTheInspectorLists) {
    MCPServersTab& tab = openTab();
    EXPECT_EQ(tab.activeCount().text(), QStringLiteral("0 active"));
    EXPECT_EQ(tab.offeredPresets().size(), MCPServerPreset::all().size());

    tab.addServerButton().click();
    MCPAddServerSheet* sheet = tab.addSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->argumentsField().text().isEmpty());
    // The spaces around the id are there to be trimmed: the stored id below is "everything"
    // without them.
    sheet->idField().setText(QStringLiteral(" everything "));
    sheet->commandField().setText(QStringLiteral("node"));
    // Typed as a user would type it, unquoted. The field is split at the space, so the stored
    // arguments are the script's path and "stdio", two entries.
    sheet->argumentsField().setText(everythingServer() + QStringLiteral(" stdio"));
    ASSERT_TRUE(sheet->addButton().isEnabled());
    sheet->addButton().click();
    // The sheet closes once pending events have run, after which addSheet() is null and the old
    // pointer must not be used.
    settle();
    EXPECT_EQ(tab.addSheet(), nullptr);

    const QList<MCPServerConfig> stored = MCPServerConfigStorage::load();
    ASSERT_EQ(stored.size(), 1);
    // Compares the whole configuration: no name was given, so the id stands in as the name, and a
    // new server starts out enabled.
    EXPECT_EQ(stored[0], (MCPServerConfig{
                             QStringLiteral("everything"), QStringLiteral("everything"), true,
                             MCPServerConfig::Stdio{QStringLiteral("node"), {everythingServer(), "stdio"}}}));
    EXPECT_EQ(tab.activeCount().text(), QStringLiteral("1 active"));

    // The child runs on the peers' own node, as the inspector does.
    MCPServerConfig onPeerNode = stored[0];
    std::get<MCPServerConfig::Stdio>(onPeerNode.transport).command = peerNode();
    writeServers({onPeerNode});
    // The file was written past the open tab. Leaving the tab and returning makes it show the list
    // as it is now stored, and the lines below fetch the tab again for the same reason.
    window->selectTab(SettingsTab::tools);
    window->selectTab(SettingsTab::mcp);

    // Worked out before the Test is clicked: the inspector runs block this thread, and no test of
    // the tab should be under way meanwhile.
    const QString expected = inspectorMessage();
    EXPECT_EQ(testMessage(this->tab<MCPServersTab>(), QStringLiteral("everything")), expected);
    QLabel* message = this->tab<MCPServersTab>().testMessageLabel(QStringLiteral("everything"));
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text(), expected);
    // The message must be taken literally, so that text which looks like markup is not rendered as
    // rich text.
    EXPECT_EQ(message->textFormat(), Qt::PlainText);
    // The label carries the verdict as a dynamic property beside its text, so both have to be
    // right.
    EXPECT_TRUE(message->property("passed").toBool());
}

TEST_F(MCPServersTabTest, TestCountsEveryPageOfAPagedServerAsTheInspectorDoes) {
    const FaultServer paged(QStringLiteral("paged"));
    const MCPServerConfig config = paged.config(QStringLiteral("paged"));
    writeServers({config});
    MCPServersTab& tab = openTab();
    const auto& stdio = std::get<MCPServerConfig::Stdio>(config.transport);
    // The same program and arguments as in the stored configuration, flattened into the single
    // list that the inspector's command line takes.
    const QString expected = inspectorMessage(QStringList{stdio.command} + stdio.args);
    // The numbers are pinned first. If only the two messages were compared, a tab and an inspector
    // that both stopped after the first page would agree and pass.
    EXPECT_EQ(expected, QStringLiteral("OK: 7 tools, 5 resources, 4 prompts."));
    EXPECT_EQ(testMessage(tab, QStringLiteral("paged")), expected);
}

TEST_F(MCPServersTabTest, AServerThatNeverAnswersEndsAtTheLimitLikeAMissingCommand) {
    // The limit is set before any test starts. One second makes the clock steps below exact: 999
    // ms leave the test running and 1 ms more ends it.
    mcpTestLimit = std::chrono::seconds(1);
    const FaultServer silent(QStringLiteral("silent"));
    writeServers({silent.config(QStringLiteral("hang")),
                  {QStringLiteral("missing"), QStringLiteral("Missing"), true,
                   MCPServerConfig::Stdio{QStringLiteral("/nonexistent/tolva-mcp-server"), {}}}});
    MCPServersTab& tab = openTab();

    // This test is over without the clock having been moved: a command that cannot be started is
    // reported without waiting for the limit, in the same words as a server that stays silent.
    EXPECT_EQ(testMessage(tab, QStringLiteral("missing")), MCPServerTests::kNoToolsText);
    EXPECT_FALSE(tab.testMessageLabel(QStringLiteral("missing"))->property("passed").toBool());

    tab.testButton(QStringLiteral("hang"))->click();
    // Waits until the server's process has reported its pid, so that the limit strikes a running
    // server. The last expectation also needs that pid to look for.
    ASSERT_TRUE(pumpUntil([&] { return !silent.pids().isEmpty(); }));
    settle();
    EXPECT_TRUE(window->state().isTestingMCPServer(QStringLiteral("hang")));
    // The button stays disabled while its test runs, so a second click cannot start another test
    // of the same server.
    EXPECT_FALSE(tab.testButton(QStringLiteral("hang"))->isEnabled());
    clock.advance(std::chrono::milliseconds(999));
    EXPECT_TRUE(window->state().isTestingMCPServer(QStringLiteral("hang")));
    clock.advance(std::chrono::milliseconds(1));
    // Read straight after the clock's step, with no pumping in between: the message is set as the
    // limit is reached.
    EXPECT_EQ(window->state().mcpTestMessage(QStringLiteral("hang")), MCPServerTests::kNoToolsText);
    EXPECT_TRUE(tab.testButton(QStringLiteral("hang"))->isEnabled());
    // The server that hung is not left running.
    EXPECT_TRUE(pumpUntil([&] { return processIsGone(silent.pids().first()); }));
}

TEST_F(MCPServersTabTest, SwitchingOffOrDeletingATestedServerEndsItsProcess) {
    // Two fault servers with a pid list each, so that the test can tell whose process ended.
    const FaultServer first(QStringLiteral("normal"));
    const FaultServer second(QStringLiteral("normal"));
    writeServers({first.config(QStringLiteral("one")), second.config(QStringLiteral("two"))});
    MCPServersTab& tab = openTab();
    EXPECT_EQ(tab.activeCount().text(), QStringLiteral("2 active"));
    for (const QString& id : {QStringLiteral("one"), QStringLiteral("two")}) {
        EXPECT_TRUE(MCPServerTests::passed(testMessage(tab, id))) << id.toStdString();
    }
    // One pid each, although every server is both connected in the background and tested: the two
    // uses share a process.
    ASSERT_EQ(first.pids().size(), 1);
    ASSERT_EQ(second.pids().size(), 1);
    // A passed test leaves its process running. Without this check, the process being gone later
    // would not show that the switch ended it.
    EXPECT_FALSE(processIsGone(first.pids().first()));

    // A server added by hand meanwhile survives the tab's changes.
    QList<MCPServerConfig> outside = MCPServerConfigStorage::load();
    outside.append(
        {QStringLiteral("outside"), QStringLiteral("Outside"), true, MCPServerConfig::Http{"http://x"}});
    writeServers(outside);

    tab.enabledSwitch(QStringLiteral("one"))->click();
    EXPECT_TRUE(pumpUntil([&] { return processIsGone(first.pids().first()); }));
    // "one" is still the first entry in the file: switching a server off keeps its place and only
    // clears its flag.
    EXPECT_FALSE(MCPServerConfigStorage::load().first().enabled);
    // Again two, but not the same two: "one" was switched off and "outside" has joined "two".
    EXPECT_EQ(tab.activeCount().text(), QStringLiteral("2 active"));
    // Its message stays; the deleted server's goes.
    EXPECT_TRUE(window->state().mcpTestMessage(QStringLiteral("one")));

    tab.deleteButton(QStringLiteral("two"))->click();
    EXPECT_TRUE(pumpUntil([&] { return processIsGone(second.pids().first()); }));
    EXPECT_FALSE(window->state().mcpTestMessage(QStringLiteral("two")));
    // "outside" was added to the file after the tab had opened. A tab that saved its own older
    // list would have dropped it here.
    EXPECT_THAT(storedIds(), ElementsAre(QStringLiteral("one"), QStringLiteral("outside")));
    EXPECT_EQ(tab.testButton(QStringLiteral("two")), nullptr);
}

TEST_F(MCPServersTabTest, QuickAddRunsNothingUntilConfirmedThenConnectsItOnceForTheAgentAndTheTest) {
    const FaultServer answering(QStringLiteral("normal"));
    // Stands in for npx and runs the fault server, which writes to the log that `answering` names.
    // With exec the shell is replaced by the server, so no shell is left between the tab and the
    // process it started.
    test::FakeProgram npx(
        QStringLiteral("npx"),
        QStringLiteral("exec python3 '%1' normal '%2'")
            .arg(test::supportFile(QStringLiteral("mcp_fault_server.py")), answering.log()));
    // PATH belongs to the whole test process, so its old value is kept and put back at the end for
    // the tests that follow.
    const QByteArray path = qgetenv("PATH");
    // The fake directory goes in front, so that its npx is found before an installed one. The rest
    // stays, since python3 is still looked up there.
    qputenv("PATH", npx.binDirectory().toUtf8() + ':' + path);
    MCPServersTab& tab = openTab();

    tab.quickAddButton(QStringLiteral("filesystem"))->click();
    MCPQuickAddSheet* sheet = tab.quickAddSheet();
    ASSERT_NE(sheet, nullptr);
    // The sheet shows the full command that Add would run, with the home folder filled in, so that
    // the user can confirm exactly that.
    EXPECT_EQ(sheet->shownCommand(),
              QStringLiteral("npx --no-install @modelcontextprotocol/server-filesystem ") + h.home.path());
    EXPECT_TRUE(storedIds().isEmpty());
    // The refusal path: closing the sheet must leave no stored server and no started program
    // behind.
    sheet->reject();
    settle();
    EXPECT_EQ(tab.quickAddSheet(), nullptr);
    EXPECT_TRUE(storedIds().isEmpty());
    EXPECT_TRUE(npx.invocations().isEmpty());

    tab.quickAddButton(QStringLiteral("filesystem"))->click();
    tab.quickAddSheet()->addButton().click();
    settle();
    EXPECT_EQ(tab.quickAddSheet(), nullptr);
    EXPECT_THAT(storedIds(), ElementsAre(QStringLiteral("filesystem")));
    // A preset whose id is configured is no longer offered, so it cannot be added twice.
    EXPECT_FALSE(tab.offeredPresets().contains(QStringLiteral("filesystem")));
    // Saved, it is connected in the background; the Test reuses that connection.
    ASSERT_TRUE(pumpUntil([&] {
        // The status is an optional and may still be empty right after the save, so it is checked
        // before its kind is read.
        const auto status = mcpServers->status(QStringLiteral("filesystem"));
        return status && status->kind == MCPServerStatus::Kind::ready;
    }));
    EXPECT_EQ(tab.statusLabel(QStringLiteral("filesystem"))->text(), QStringLiteral("Connected: 2 tools"));
    EXPECT_TRUE(MCPServerTests::passed(testMessage(tab, QStringLiteral("filesystem"))));
    // One start serves the background connection and the Test together. A second invocation would
    // mean that the Test had launched a server of its own.
    ASSERT_EQ(npx.invocations().size(), 1);
    EXPECT_EQ(npx.invocations().first().arguments,
              (QStringList{"--no-install", "@modelcontextprotocol/server-filesystem", h.home.path()}));

    // Deleting the server frees its id, and the preset is on offer again.
    tab.deleteButton(QStringLiteral("filesystem"))->click();
    EXPECT_TRUE(tab.offeredPresets().contains(QStringLiteral("filesystem")));
    qputenv("PATH", path);
}

TEST_F(MCPServersTabTest, EditSaveKeepsAWebSocketAndArgumentsWithSpaces) {
    // Neither server needs to answer. The test is about what the edit sheet reads from the stored
    // configuration and writes back to it.
    const MCPServerConfig socket{QStringLiteral("ws"), QStringLiteral("Socket"), true,
                                 MCPServerConfig::WebSocket{QStringLiteral("ws://127.0.0.1:9/mcp")}};
    const MCPServerConfig spaced{QStringLiteral("sp"), QStringLiteral("Spaced"), true,
                                 MCPServerConfig::Stdio{QStringLiteral("tool"), {"/path with space/x", "b"}}};
    writeServers({socket, spaced});
    MCPServersTab& tab = openTab();

    tab.editButton(QStringLiteral("ws"))->click();
    MCPEditServerSheet* sheet = tab.editSheet();
    ASSERT_NE(sheet, nullptr);
    // The picker has to start on the stored transport. If it started on another, a save that only
    // renames the server would also change the way it is reached.
    EXPECT_EQ(sheet->transportPicker().currentIndex(), MCPEditServerSheet::webSocket);
    EXPECT_EQ(sheet->urlField().text(), QStringLiteral("ws://127.0.0.1:9/mcp"));
    // A name keeps its outer spaces as typed, unlike the id in the add sheet, which is trimmed.
    sheet->nameField().setText(QStringLiteral(" Renamed "));
    sheet->saveButton().click();
    settle();
    MCPServerConfig renamed = socket;
    renamed.name = QStringLiteral(" Renamed ");
    // The whole configuration is compared with a copy that differs in its name only, so a field
    // lost by the sheet would show.
    EXPECT_EQ(MCPServerConfigStorage::load().first(), renamed);

    tab.editButton(QStringLiteral("sp"))->click();
    sheet = tab.editSheet();
    // Only the argument that holds a space is quoted; "b" stays bare. Splitting this line gives
    // the same two arguments back.
    EXPECT_EQ(sheet->argumentsField().text(), QStringLiteral("\"/path with space/x\" b"));
    // An emptied name falls back to the id on saving, so the server is never stored without a
    // name.
    sheet->nameField().clear();
    sheet->saveButton().click();
    settle();
    MCPServerConfig unnamed = spaced;
    unnamed.name = QStringLiteral("sp");
    EXPECT_EQ(MCPServerConfigStorage::load().last(), unnamed);

    tab.editButton(QStringLiteral("sp"))->click();
    sheet = tab.editSheet();
    // The quotes keep "/other dir/y" together and the doubled space adds no empty argument, so two
    // arguments are stored. The same save also carries the flipped switch.
    sheet->argumentsField().setText(QStringLiteral("\"/other dir/y\"  c"));
    sheet->enabledSwitch().click();
    sheet->saveButton().click();
    settle();
    const MCPServerConfig edited = MCPServerConfigStorage::load().last();
    EXPECT_EQ(std::get<MCPServerConfig::Stdio>(edited.transport).args, (QStringList{"/other dir/y", "c"}));
    EXPECT_FALSE(edited.enabled);
    // Only "ws" is still enabled; "sp" was switched off in its sheet.
    EXPECT_EQ(tab.activeCount().text(), QStringLiteral("1 active"));
}

// Header names belong in the servers file and values in the keyring. The test follows one value
// through adding, editing and deleting, and looks in both places after each save.
TEST_F(MCPServersTabTest, HeaderValuesTypedInTheSheetsGoToTheKeyringAndNeverToTheFile) {
    MCPServersTab& tab = openTab();
    tab.addServerButton().click();
    MCPAddServerSheet& sheet = *tab.addSheet();
    sheet.idField().setText(QStringLiteral("web"));
    sheet.transportPicker().segment(1)->click();
    sheet.urlField().setText(QStringLiteral("http://127.0.0.1:9/mcp"));
    sheet.headerRows().addRowButton().click();
    // Each row is a pair of line edits, first the name and then the value.
    auto [name, value] = sheet.headerRows().rows().first();
    EXPECT_EQ(value->echoMode(), QLineEdit::Password);
    // A name that is no header token, or a value that would start another line, is refused.
    for (const auto& [badName, badValue] :
         {std::pair{"Bad Name", "v"}, std::pair{"Authorization", "x\r\nHost: y"}}) {
        // Each pair is wrong in one half only: a name with a space beside a good value, then a
        // good name beside a value with a line break. Either rule alone must keep Add disabled.
        name->setText(QString::fromUtf8(badName));
        value->setText(QString::fromUtf8(badValue));
        EXPECT_FALSE(sheet.addButton().isEnabled()) << badName;
    }
    // A new header needs its value.
    name->setText(QStringLiteral("Authorization"));
    value->clear();
    EXPECT_FALSE(sheet.addButton().isEnabled());
    value->setText(QStringLiteral("Bearer x"));
    ASSERT_TRUE(sheet.addButton().isEnabled());
    sheet.addButton().click();
    settle();

    // A server's header values share one keyring item, a JSON object from name to value. A missing
    // item gives an empty object, so the same helper serves to wait for the values and, at the
    // end, for their removal.
    const auto stored = [this] {
        const std::optional<QString> item =
            mcpKeychain.lookup(QStringLiteral("com.tolva.mcp.web"), MCPCredentialVault::kHeadersAccount);
        return item ? QJsonDocument::fromJson(item->toUtf8()).object() : QJsonObject();
    };
    // Closing the sheet is not taken to mean that the keyring has the values yet, so the item is
    // polled.
    ASSERT_TRUE(pumpUntil([&] { return !stored().isEmpty(); }));
    EXPECT_EQ(stored(), QJsonObject({{"Authorization", "Bearer x"}}));
    // A file that cannot be opened counts as not holding the text. That is why the name is looked
    // for first: once it is found, the value's absence means something.
    const auto fileHolds = [](const QByteArray& text) {
        QFile file(MCPServerConfigStorage::configPath());
        return file.open(QIODevice::ReadOnly) && file.readAll().contains(text);
    };
    EXPECT_TRUE(fileHolds("Authorization"));
    EXPECT_FALSE(fileHolds("Bearer x"));

    // Editing shows the name, not the value; an untouched value stays stored.
    tab.editButton(QStringLiteral("web"))->click();
    MCPEditServerSheet& edit = *tab.editSheet();
    ASSERT_EQ(edit.headerRows().rows().size(), 1);
    EXPECT_EQ(edit.headerRows().rows().first().first->text(), QStringLiteral("Authorization"));
    // An empty value beside a stored name stands for "unchanged", whereas a new header with an
    // empty value blocks the Add button, as checked above.
    EXPECT_TRUE(edit.headerRows().rows().first().second->text().isEmpty());
    edit.headerRows().addRowButton().click();
    edit.headerRows().rows().last().first->setText(QStringLiteral("X-Tenant"));
    edit.headerRows().rows().last().second->setText(QStringLiteral("blue"));
    edit.saveButton().click();
    settle();
    // Waits for both entries. Had the blank field overwritten or dropped the first value, the size
    // or the comparison after it would tell.
    ASSERT_TRUE(pumpUntil([&] { return stored().size() == 2; }));
    EXPECT_EQ(stored(), QJsonObject({{"Authorization", "Bearer x"}, {"X-Tenant", "blue"}}));
    EXPECT_FALSE(fileHolds("blue"));
    // The configuration lists the names in row order, which tells the edit sheet what rows to show
    // without holding a value.
    EXPECT_EQ(std::get<MCPServerConfig::Http>(MCPServerConfigStorage::load().first().transport).secretHeaders,
              (QStringList{QStringLiteral("Authorization"), QStringLiteral("X-Tenant")}));

    // A deleted server's values leave the keyring.
    tab.deleteServer(QStringLiteral("web"));
    EXPECT_TRUE(pumpUntil([&] { return stored().isEmpty(); }));
}

TEST_F(MCPServersTabTest, TheAddSheetRefusesAListedIdWithANote) {
    writeServers({{QStringLiteral("fs"), QStringLiteral("fs"), true, MCPServerConfig::Http{"http://x"}}});
    MCPServersTab& tab = openTab();
    tab.addServerButton().click();
    MCPAddServerSheet& sheet = *tab.addSheet();
    // An empty id keeps Add disabled but brings up no note: the user has not typed anything wrong
    // yet.
    EXPECT_FALSE(sheet.addButton().isEnabled());
    EXPECT_TRUE(sheet.idNote().isHidden());
    // Nothing is filled in for the user: the fields show examples only.
    for (QLineEdit* field : {&sheet.commandField(), &sheet.argumentsField(), &sheet.urlField()}) {
        EXPECT_TRUE(field->text().isEmpty()) << field->placeholderText().toStdString();
        EXPECT_FALSE(field->placeholderText().isEmpty());
    }
    // With a command filled in, the id alone decides from here on whether Add is enabled.
    sheet.commandField().setText(QStringLiteral("npx"));
    sheet.idField().setText(QStringLiteral("fs"));
    EXPECT_FALSE(sheet.addButton().isEnabled());
    EXPECT_EQ(sheet.idNote().text(), QStringLiteral("A server with this ID is already listed."));
    EXPECT_FALSE(sheet.idNote().isHidden());
    sheet.idField().setText(QStringLiteral("fs2"));
    EXPECT_TRUE(sheet.addButton().isEnabled());
    EXPECT_TRUE(sheet.idNote().isHidden());

    // HTTP needs an address; the command's text is kept meanwhile.
    sheet.transportPicker().segment(1)->click();
    // An address of spaces only counts as empty. The next text is accepted although it is no URL,
    // so the sheet asks for an address but does not judge its form.
    sheet.urlField().setText(QStringLiteral("   "));
    EXPECT_FALSE(sheet.addButton().isEnabled());
    sheet.urlField().setText(QStringLiteral("not a url"));
    EXPECT_TRUE(sheet.addButton().isEnabled());
    sheet.transportPicker().segment(0)->click();
    EXPECT_EQ(sheet.commandField().text(), QStringLiteral("npx"));

    // The Add button comes before the presets, reached without scrolling past them.
    const QWidget* quickAdd = tab.findChild<QWidget*>(QStringLiteral("MCPQuickAdd"));
    ASSERT_NE(quickAdd, nullptr);
    // Both positions are mapped to the tab's own coordinates, since the two widgets may have
    // different parents. A smaller y is higher up.
    EXPECT_LT(tab.addServerButton().mapTo(&tab, QPoint()).y(), quickAdd->mapTo(&tab, QPoint()).y());

    // Every preset configured: no quick-add block, the Add button stays. (Off,
    // or the background connections would start every one.)
    QList<MCPServerConfig> all;
    // toConfig gives an optional, and the loop counts on a value for every preset.
    for (const MCPServerPreset& preset : MCPServerPreset::all()) {
        all.append(*preset.toConfig());
        all.last().enabled = false;
    }
    writeServers(all);
    // Closes the sheet without adding anything. Once the events have run, the tab shows the list
    // that was just written, and `sheet` is not used again.
    sheet.reject();
    settle();
    EXPECT_TRUE(tab.offeredPresets().isEmpty());
    EXPECT_EQ(tab.findChild<QWidget*>(QStringLiteral("MCPQuickAdd")), nullptr);
    EXPECT_TRUE(tab.addServerButton().isVisibleTo(&tab));
}

// A command that starts nothing (here a file marked executable that is no
// program), one that exits at once, and the corrected one: each start failure
// is told the moment it is known, and what a failure left is gone once the
// server's settings are corrected and saved.
TEST_F(MCPServersTabTest, AWrongCommandFailsAtOnceAndACorrectedSaveClearsItsError) {
    const QString notAProgram = h.home.file(QStringLiteral("not-a-program"));
    {
        // The block closes the file before it is run: its bytes reach the disk, and Linux refuses
        // to execute a file that is still open for writing, which would be a different failure.
        QFile file(notAProgram);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("neither a program nor a script\n");
    }
    // Marked executable, the file passes a check of its permissions, so the failure comes from the
    // attempt to start it.
    ASSERT_TRUE(QFile::setPermissions(notAProgram, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    const FaultServer server(QStringLiteral("normal"));
    const MCPServerConfig right = server.config(QStringLiteral("f"));
    // The other kind of failure: here the command itself is right and does start, but the script
    // it is given does not exist, so it exits and leaves error output.
    MCPServerConfig wrong = right;
    std::get<MCPServerConfig::Stdio>(wrong.transport).args.first() =
        h.home.file(QStringLiteral("no-such-server.py"));
    writeServers(
        {wrong,
         {QStringLiteral("bad"), QStringLiteral("Bad"), true, MCPServerConfig::Stdio{notAProgram, {}}}});
    MCPServersTab& tab = openTab();

    EXPECT_EQ(testMessage(tab, QStringLiteral("bad")), MCPServerTests::kNoToolsText);
    ASSERT_TRUE(pumpUntil([&] {
        // The Test's message and the connection's status are kept apart, so the end of the Test
        // does not by itself mean that the status has left "connecting".
        return mcpServers->status(QStringLiteral("bad"))->kind != MCPServerStatus::Kind::connecting;
    }));
    EXPECT_EQ(tab.statusLabel(QStringLiteral("bad"))->text(),
              QStringLiteral("Failed: Transport error: Could not start ") + notAProgram);

    EXPECT_EQ(testMessage(tab, QStringLiteral("f")), MCPServerTests::kNoToolsText);
    // What the process wrote to its error stream can arrive later than the verdict, so the view is
    // waited for.
    ASSERT_TRUE(pumpUntil([&] { return tab.errorOutputView(QStringLiteral("f"))->isVisibleTo(&tab); }));
    EXPECT_THAT(tab.errorOutputView(QStringLiteral("f"))->toPlainText().toStdString(),
                ::testing::HasSubstr("no-such-server.py"));
    EXPECT_THAT(tab.statusLabel(QStringLiteral("f"))->text().toStdString(),
                ::testing::StartsWith("Failed: "));

    tab.editButton(QStringLiteral("f"))->click();
    // Joined and not just put together with spaces, because the field's text is split by the
    // quoting rules when it is saved.
    tab.editSheet()->argumentsField().setText(
        MCPServerFields::joinArguments(std::get<MCPServerConfig::Stdio>(right.transport).args));
    tab.editSheet()->saveButton().click();
    settle();
    EXPECT_EQ(tab.testMessageLabel(QStringLiteral("f")), nullptr) << "the old settings' verdict is gone";
    // Checked before the new connection is ready and again after it: the save itself clears the
    // old output, and connecting does not bring it back.
    EXPECT_FALSE(tab.errorOutputView(QStringLiteral("f"))->isVisibleTo(&tab));
    ASSERT_TRUE(pumpUntil(
        [&] { return mcpServers->status(QStringLiteral("f"))->kind == MCPServerStatus::Kind::ready; }));
    EXPECT_EQ(tab.statusLabel(QStringLiteral("f"))->text(), QStringLiteral("Connected: 2 tools"));
    EXPECT_FALSE(tab.errorOutputView(QStringLiteral("f"))->isVisibleTo(&tab));
}

TEST_F(MCPServersTabTest, ADamagedServersFileIsMovedAsideAndSaidSoBeforeTheFirstSave) {
    const QString path = MCPServerConfigStorage::configPath();
    // The text breaks off inside an entry, so it does not parse. It is in place before the tab
    // opens, because the tab has to meet it on its first read.
    h.home.write(QStringLiteral(".tolva/mcp-servers.json"), R"({"servers": [{"id": "mine", "name": )");
    MCPServersTab& tab = openTab();
    ASSERT_NE(tab.fileNotice(), nullptr);
    ASSERT_TRUE(tab.fileNotice()->isVisibleTo(&tab));
    const QString notice = tab.fileNotice()->text();
    EXPECT_THAT(notice.toStdString(), ::testing::StartsWith("The MCP servers file could not be read ("));
    // Moved before anything could be saved over it, with every byte kept.
    EXPECT_FALSE(QFile::exists(path));
    // The end of the new name varies, so the file is found by pattern. Exactly one match also
    // shows that the file was moved only once.
    const QStringList aside =
        QDir(QFileInfo(path).path()).entryList({QStringLiteral("mcp-servers.json.unreadable-*")});
    ASSERT_EQ(aside.size(), 1);
    const QString movedTo = QFileInfo(path).path() + u'/' + aside.first();
    EXPECT_THAT(notice.toStdString(), ::testing::HasSubstr(movedTo.toStdString()));
    QFile kept(movedTo);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray(R"({"servers": [{"id": "mine", "name": )"));

    // The first save after the move. It creates a fresh file that holds the added server alone,
    // while the damaged one stays under its new name.
    tab.addServerButton().click();
    tab.addSheet()->idField().setText(QStringLiteral("added"));
    tab.addSheet()->commandField().setText(QStringLiteral("/nonexistent/server"));
    tab.addSheet()->addButton().click();
    settle();
    EXPECT_THAT(storedIds(), ElementsAre(QStringLiteral("added")));
    EXPECT_TRUE(tab.fileNotice()->isVisibleTo(&tab)) << "still said while the tab is open";
}

TEST_F(MCPServersTabTest, TheLocalServersAddressAndTokenAreAtHand) {
    MCPServersTab& tab = openTab();
    ASSERT_NE(tab.localServerAddress(), nullptr);
    EXPECT_EQ(tab.localServerAddress()->text(), QStringLiteral("Not running"));
    // Port 0 lets the system pick a free port, so tests do not compete for a fixed one. The real
    // number is read back through port() for the expected address.
    ASSERT_TRUE(localMCPServer.start(0).has_value());
    EXPECT_EQ(tab.localServerAddress()->text(),
              QStringLiteral("http://127.0.0.1:%1/mcp").arg(*localMCPServer.port()));
    // Keeps the loop below from passing merely because there were no labels to look at.
    EXPECT_FALSE(tab.findChildren<QLabel*>().isEmpty());
    for (const QLabel* label : tab.findChildren<QLabel*>()) {
        EXPECT_FALSE(label->text().contains(localMCPServer.authToken())) << "the token is never shown";
    }
    // The token can be had through the clipboard only, so the button is the way to get it out of
    // the tab.
    tab.copyTokenButton()->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), localMCPServer.authToken());
    localMCPServer.stop();
    EXPECT_EQ(tab.localServerAddress()->text(), QStringLiteral("Not running"));
}

} // namespace
} // namespace tolva
