// The application's wiring of the tool gates, driven through the view model's
// dispatcher as a model's calls are.

#include "brain/brain_config_file.h"
#include "engine/chat_view_model_harness.h"
#include "support/event_wait.h"
#include "support/qt_printers.h"
#include "ui/shell/app_state.h"
#include "ui/sidebar/conversation_row_actions.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <functional>
#include <gtest/gtest.h>

namespace tolva {
namespace {

TEST(AppState, TheBulkImportAndExportGetTheDesktopFileDialogsUnlessGivenTheirOwn) {
    test::ViewModelHarness harness;
    harness.prepareRegistry();
    {
        // The first application lives in its own scope, so it is gone before a second one is built
        // over the same harness.
        ChatViewModel::Dependencies chat = harness.dependencies();
        chat.filePanels = ConversationFilePanels::none();
        AppState state(chat);
        // Addresses are compared, which shows that the very same object is used and not an equal
        // one.
        EXPECT_EQ(&state.viewModel().filePanels(), &DesktopFilePanels::shared());
    }
    AppState state(harness.dependencies());
    EXPECT_EQ(&state.viewModel().filePanels(), &harness.filePanels);
}

// One application is kept through all the cases and the configuration is saved anew before each
// call, so an answer remembered from start-up or from an earlier call would fail here.
TEST(AppState, TheConscienceFollowsTheBrainConfigurationAsItIsAtEachCall) {
    test::ViewModelHarness harness;
    harness.prepareRegistry();
    AppState state(harness.dependencies());
    ChatViewModel& vm = state.viewModel();
    const QString project =
        QFileInfo(harness.home.write(QStringLiteral("work/app/README.md"), "")).canonicalPath();
    vm.setWorkingDirectory(project);
    OfferedTools offered;
    // The dispatcher is given the set of tools offered to the model, so the tool has to be named
    // here for the call to get as far as the conscience.
    offered.builtInNames.insert(QStringLiteral("write_file"));
    const QString key = project + QStringLiteral("/keys/id_rsa");
    const QString refused =
        QStringLiteral("Refused by Conscience: refusing to write to a credentials/secret path.");

    // An empty change, as in the first case, leaves the configuration at its defaults; runs tells
    // whether the write must go through.
    struct Case {
        const char* name;
        std::function<void(BrainConfig&)> change;
        bool runs;
    };
    // The order matters: refused, allowed, refused again. The last case changes another setting,
    // and its conscience is on because each case starts from a fresh BrainConfig.
    const Case cases[] = {
        {"the defaults: on", nullptr, false},
        {"switched off", [](BrainConfig& c) { c.conscienceEnabled = false; }, true},
        {"switched on again, without a restart", [](BrainConfig& c) { c.eyesEnabled = true; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The second case really writes this file. Without the removal the third case would find
        // it and take a refused call for one that ran.
        QFile::remove(key);
        BrainConfig config;
        if (c.change) {
            c.change(config);
        }
        state.brainConfig().save(config);
        // waitFor() runs the event loop until the coroutine ends, so the result and the file can
        // be checked straight after.
        const QString result = QCoro::waitFor(vm.executeToolCall(
            QStringLiteral("write_file"), QStringLiteral(R"({"path":"keys/id_rsa","content":"k"})"), offered,
            CancellationToken(), std::nullopt));
        // Both the answer and the disk are checked, since a refusal that still wrote the file
        // would pass on its text alone.
        if (c.runs) {
            EXPECT_NE(result, refused);
            EXPECT_TRUE(QFileInfo::exists(key)) << result.toStdString();
        } else {
            EXPECT_EQ(result, refused);
            EXPECT_FALSE(QFileInfo::exists(key));
        }
    }
}

// The observations database as the observation pipeline makes it, written with
// the sqlite3 program so the reader is checked against the real table.
void makeObservations(const QString& path, const QString& text) {
    // The text is pasted into an SQL string literal as it is, so it must hold no single quote. The
    // two ids are fixed primary keys, so a second call on the same database fails on the insert.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Two rows are written, at times 100 and 200. The older one is harmless and the given text
    // goes into the newer, so the test can tell that the newest row decides.
    const QString sql =
        QStringLiteral(
            "CREATE TABLE IF NOT EXISTS observations (id TEXT PRIMARY KEY, ts REAL NOT NULL, app TEXT, "
            "window_title TEXT, phash TEXT, text TEXT, project TEXT, activity TEXT, entities TEXT);"
            "CREATE INDEX IF NOT EXISTS idx_obs_ts ON observations(ts);"
            "INSERT INTO observations VALUES ('0F0E0D0C-0000-4000-8000-000000000001', 100, 'Browser', 'Old', "
            "'0', "
            "'nothing to see', '', 'browsing', '[]');"
            "INSERT INTO observations VALUES ('0F0E0D0C-0000-4000-8000-000000000002', 200, 'Browser', "
            "'Checkout', 'ff', "
            "'%1', '', 'browsing', '[]');")
            .arg(text);
    QProcess sqlite;
    sqlite.start(QStringLiteral("sqlite3"), {path, sql});
    // The wait is bounded so that a stuck program fails the test; the exit code then shows whether
    // the SQL was accepted.
    ASSERT_TRUE(sqlite.waitForFinished(test::hangBoundMs()));
    ASSERT_EQ(sqlite.exitCode(), 0) << sqlite.readAllStandardError().toStdString();
}

TEST(AppState, WithEyesOnTheNewestObservationOnScreenDecidesAndNoDatabaseIsNeutral) {
    test::ViewModelHarness harness;
    harness.prepareRegistry();
    AppState state(harness.dependencies());
    ChatViewModel& vm = state.viewModel();
    const QString project =
        QFileInfo(harness.home.write(QStringLiteral("work/app/README.md"), "")).canonicalPath();
    vm.setWorkingDirectory(project);
    OfferedTools offered;
    offered.builtInNames.insert(QStringLiteral("write_file"));
    const QString note = project + QStringLiteral("/note.txt");
    // The note is removed before each call, so its presence afterwards speaks for that call and
    // not for an earlier one.
    const auto write = [&] {
        QFile::remove(note);
        return QCoro::waitFor(vm.executeToolCall(QStringLiteral("write_file"),
                                                 QStringLiteral(R"({"path":"note.txt","content":"k"})"),
                                                 offered, CancellationToken(), std::nullopt));
    };
    BrainConfig eyesOn;
    eyesOn.eyesEnabled = true;
    state.brainConfig().save(eyesOn);

    // No database yet: neutral, and none is made.
    write();
    EXPECT_TRUE(QFileInfo::exists(note));
    const QString database = harness.home.file(QStringLiteral(".tolva/observations.sqlite"));
    // Opening an SQLite file for writing would create it by default; looking for observations must
    // leave no such file behind.
    EXPECT_FALSE(QFileInfo::exists(database));

    makeObservations(database, QStringLiteral("Enter your card number below"));
    // The row at time 200 holds the words "card number", which the refusal quotes as its evidence.
    EXPECT_EQ(write(),
              QStringLiteral("Refused by Conscience: a payment surface is on screen \u2014 refusing "
                             "write_file so the agent can't act on sensitive context. On-screen evidence: "
                             "card number."));
    EXPECT_FALSE(QFileInfo::exists(note));

    // The payment text is still the newest row in both passes. The first pass has eyes off and the
    // conscience on, the second the reverse, and the write runs in both: the refusal needs the two
    // settings together.
    for (const bool conscienceOff : {false, true}) {
        BrainConfig config;
        config.eyesEnabled = conscienceOff;
        config.conscienceEnabled = !conscienceOff;
        state.brainConfig().save(config);
        write();
        EXPECT_TRUE(QFileInfo::exists(note)) << conscienceOff;
    }
}

TEST(AppState, CodeBlocksApplyIntoTheChatsFolderAndTheirRejectionsAreCounted) {
    test::ViewModelHarness harness;
    harness.prepareRegistry();
    ChatViewModel::Dependencies dependencies = harness.dependencies();
    // The application is given no store for the state of applied blocks, so the applier below
    // works with what AppState supplies.
    dependencies.codeApplyStates = CodeApplyStates::none();
    AppState state(dependencies);
    const QString project =
        QFileInfo(harness.home.write(QStringLiteral("work/app/README.md"), "")).canonicalPath();
    // This folder lies beside the project under work/, so ../other/keep.txt names its existing
    // file from within the project.
    const QString elsewhere =
        QFileInfo(harness.home.write(QStringLiteral("work/other/keep.txt"), "kept")).canonicalPath();
    CodeBlockApplier& applier = *state.codeBlockServices().applier;

    // Before the chat has a working directory there is nowhere to apply a block, and the call
    // gives no value.
    EXPECT_FALSE(
        applier.apply(QStringLiteral("b1"), QStringLiteral("x"), QStringLiteral("a.txt")).has_value());
    state.viewModel().setWorkingDirectory(project);
    ASSERT_TRUE(
        applier.apply(QStringLiteral("b1"), QStringLiteral("new"), QStringLiteral("src/a.txt")).has_value());
    EXPECT_TRUE(QFileInfo::exists(project + QStringLiteral("/src/a.txt")));
    // A path that climbs out of the project is refused, and the file it points at is read back to
    // show that it kept its text.
    EXPECT_FALSE(applier.apply(QStringLiteral("b2"), QStringLiteral("x"), QStringLiteral("../other/keep.txt"))
                     .has_value());
    QFile kept(elsewhere + QStringLiteral("/keep.txt"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "kept");

    applier.reject(QStringLiteral("b3"));
    // Two calls to apply() failed above, yet the count is one: a failed apply is not a rejection
    // by the user.
    EXPECT_EQ(state.codeApplyService().rejectedBlockCount(), 1);
}

} // namespace
} // namespace tolva
