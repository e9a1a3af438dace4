// Damaged brain files and a vanished project, through the application's start
// and its own stores, each row in a home of its own.
#include "brain/brain_config.h"
#include "brain/observation_store.h"
#include "engine/agent_scenario.h"
#include "support/event_wait.h"
#include "support/files.h"
#include "support/log_capture.h"
#include "support/sqlite_cli.h"
#include "ui/shell/app_settings.h"
#include "ui/shell/loopback_provider.h"
#include "ui/shell/main_window.h"
#include "ui/shell/tolva_app.h"
#include "ui/statusbar/status_bar_view.h"
#include "ui/statusbar/status_chip.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>

namespace tolva {
namespace {

using namespace Qt::StringLiterals;
using test::readAll;
using test::SseScript;
using testing::HasSubstr;

// The application over a harness's home, started past its splash.
struct StartedApp {
    // The order counts: the onboarding mark is stored before the application is built, and the
    // clock moves only after the start. No splash reports its end here, so running into the
    // time-out is what lets the remaining start-up go on.
    explicit StartedApp(test::ViewModelHarness& harness) {
        harness.defaults.set(AppSettings::kHasCompletedOnboardingKey, true);
        app = std::make_unique<TolvaApp>(TolvaAppDependencies{
            .chat = harness.dependencies(), .clock = harness.clock, .bus = bus, .quit = [] {}});
        app->start({});
        harness.clock.advance(StartupSequence::kSplashTimeout);
    }
    AppState& state() const { return app->state(); }

    // Declared before the application that is given it, so it is destroyed after it. The harness
    // belongs to the caller and has to outlive this object too.
    EventBus bus;
    std::unique_ptr<TolvaApp> app;
};

// Finds what was moved aside from a path by its name, such as brain.json.unreadable- and any
// ending, and gives full paths. AllEntries is needed because a folder standing in the store's
// place is moved as a folder.
QStringList storeAsideCopies(const QString& path) {
    const QFileInfo file(path);
    QStringList found;
    for (const QString& name :
         file.dir().entryList({file.fileName() + u".unreadable-*"_s}, QDir::AllEntries | QDir::Hidden)) {
        found.append(file.dir().filePath(name));
    }
    return found;
}

// What a path holds: a file's bytes, a folder's names and their bytes.
QByteArray pathContent(const QString& path) {
    if (!QFileInfo(path).isDir()) {
        return readAll(path);
    }
    // The prefix keeps an empty folder from looking the same as an empty file.
    QByteArray listing = "folder:";
    for (const QString& name : QDir(path).entryList(QDir::Files)) {
        listing += name.toUtf8() + '=' + readAll(path + u'/' + name) + ';';
    }
    return listing;
}

// A sound observations file of many rows, cut in the middle.
void truncatedObservations(const QString& path) {
    {
        // The inner scope ends the store before the file is cut, so no open connection can write
        // to it afterwards.
        ObservationStore store(path);
        store.open();
        // 200 rows of 300 letters are 60,000 letters, so the file is large enough for the cut to
        // take away stored content.
        for (int row = 0; row < 200; ++row) {
            store.insert(Observation{.id = QUuid::createUuid(),
                                     .timestamp = Date::fromUnixSeconds(row),
                                     .redactedText = QString(300, u'o')});
        }
    }
    // A failed ASSERT in a helper returns from the helper alone; the calling test would go on.
    ASSERT_TRUE(QFile::resize(path, QFileInfo(path).size() / 2));
}

// Each row damages one file before the application starts, then uses the store it belongs to. The
// two kinds differ in when the damaged file is moved, so each has its own branch, and the checks
// on the copy and the log are shared.
TEST(StoreEdgesAtStart, ADamagedBrainFileIsMovedAsideByteForByteLoggedAndTheNextWriteStored) {
    enum class Store { observations, brain };
    struct Row {
        const char* name;
        Store store;
        std::function<void(const QString& path)> spoil;
        // A fragment of the reason that the log has to give for this kind of damage.
        const char* logged;
    };
    const Row rows[] = {
        {"observations.sqlite truncated", Store::observations, truncatedObservations, "malformed"},
        {"observations.sqlite of random bytes", Store::observations,
         [](const QString& path) {
             QByteArray noise(8192, 0);
             for (qsizetype i = 0; i < noise.size(); ++i) {
                 // A formula and not a random source, so every run sees the same bytes: i = 0
                 // gives 13, and i = 1 gives 7932 % 251 = 151. An SQLite file would have to begin
                 // with its fixed header text, which these bytes don't.
                 noise[i] = char((i * 7919 + 13) % 251);
             }
             test::writeFile(path, noise);
         },
         "not a database"},
        {"observations.sqlite a folder", Store::observations,
         [](const QString& path) { test::writeFile(path + u"/inside.txt"_s, "kept"); }, "not a file"},
        {"observations.sqlite of another schema", Store::observations,
         [](const QString& path) {
             // SQLite takes an empty file for an empty database. The command then gives it a table
             // with the expected name but other columns, so the file opens well and the trouble
             // shows only when the columns are used.
             test::writeFile(path, "");
             test::sqlite3(path, u"CREATE TABLE observations (id TEXT PRIMARY KEY, seen REAL); "
                                 "INSERT INTO observations VALUES ('a', 1)"_s);
         },
         "has no column"},
        {"brain.json an array", Store::brain, [](const QString& path) { test::writeFile(path, "[1,2,3]"); },
         "object"},
        {"brain.json a text", Store::brain, [](const QString& path) { test::writeFile(path, "\"text\""); },
         "invalid JSON"},
        {"brain.json a Boolean given as text", Store::brain,
         [](const QString& path) { test::writeFile(path, R"({"conscienceEnabled":"yes"})"); },
         "conscienceEnabled"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        test::ViewModelHarness harness;
        harness.prepareRegistry();
        const QString path = harness.home.file(row.store == Store::brain ? u".tolva/brain.json"_s
                                                                         : u".tolva/observations.sqlite"_s);
        row.spoil(path);
        // Taken after the damage and before the start, so it is the state that the copy set aside
        // must match byte for byte.
        const QByteArray before = pathContent(path);
        // Capturing begins before the application exists, so messages from its start are caught
        // too.
        test::LogCapture log;
        StartedApp started(harness);
        AppState& state = started.state();

        if (row.store == Store::observations) {
            // As the observation engine does each time it starts.
            ObservationStore& store = state.eyes().store();
            store.open();
            EXPECT_TRUE(store.insert(Observation{.id = QUuid::createUuid(),
                                                 .timestamp = Date::fromUnixSeconds(9),
                                                 .redactedText = u"the next observation"_s}));
            // Just the new row: nothing from the damaged file is carried over, not even from the
            // truncated one that held 200.
            EXPECT_EQ(store.count(), 1);
        } else {
            // The damaged file gave the defaults: the conscience stays on.
            EXPECT_EQ(state.brainConfig().current(), BrainConfig{});
            EXPECT_EQ(readAll(path), before) << "kept as it was until something is saved";
            BrainConfig changed = state.brainConfig().current();
            // One changed field is enough to make a save. It is the save, not the start, that
            // moves a damaged brain.json out of the way.
            changed.ttsEnabled = true;
            EXPECT_TRUE(state.brainConfig().save(changed));
            EXPECT_EQ(decodeBrainConfigJson(readAll(path)).value_or(BrainConfig{}), changed);
        }
        // Looked for after the write, since brain.json is still in its place until then. Exactly
        // one copy also means that the new file written in its stead wasn't set aside in turn.
        const QStringList aside = storeAsideCopies(path);
        ASSERT_EQ(aside.size(), 1);
        EXPECT_EQ(pathContent(aside.first()), before);
        EXPECT_THAT(log.text(), HasSubstr("Moved unreadable file " + path.toStdString()));
        EXPECT_THAT(log.text(), HasSubstr(row.logged));
    }
}

// The server and the harness are declared before the application and so outlive it. The
// application is held by pointer because it may be built only after the provider and the project
// are in place.
class VanishedProject : public testing::Test {
protected:
    VanishedProject() {
        // Done before the application is built, so that it starts with the local server as its
        // model.
        test::useLoopbackProvider(harness, server);
        // canonicalPath() of the file is the folder that holds it, with links resolved. It gives
        // an empty text for a file that doesn't exist, so it has to be read while the project is
        // still there.
        project = QFileInfo(harness.home.write(u"work/app/README.md"_s, "# App\n")).canonicalPath();
        started = std::make_unique<StartedApp>(harness);
        vm().setWorkingDirectory(project);
        vm().createNewConversation();
    }
    ~VanishedProject() override {
        // A run still going would use members that are about to be destroyed, so it is cancelled
        // and waited for first.
        vm().cancelCurrentRun();
        test::waitUntil([&] { return !vm().isLoading(); });
    }
    ChatViewModel& vm() const { return started->state().viewModel(); }
    StatusBarView* statusBar() const { return started->app->mainWindow().findChild<StatusBarView*>(); }

    // The model records a memory and a lesson for the project, then answers.
    void runThatRemembers() {
        // Queues one reply in which the model calls a tool, with the arguments packed as compact
        // JSON text.
        const auto call = [this](const char* id, const char* tool, const QJsonObject& arguments) {
            server.enqueue("POST", test::kLoopbackChatPath,
                           SseScript::toolCall(
                               QString::fromLatin1(id), QString::fromLatin1(tool),
                               QString::fromUtf8(QJsonDocument(arguments).toJson(QJsonDocument::Compact)))
                               .response());
        };
        // The replies are used up in the order queued, one for each request of the run: the first
        // answers the user's message, the second follows the result of c1, and the closing answer
        // follows the result of c2.
        call("c1", "remember",
             QJsonObject{{u"content"_s, u"The API lives in api/"_s}, {u"tier"_s, u"project"_s}});
        call("c2", "record_lesson",
             QJsonObject{{u"text"_s, u"Run the linter before committing"_s}, {u"scope"_s, u"project"_s}});
        server.enqueue("POST", test::kLoopbackChatPath, SseScript::answer(u"Noted."_s).response());
        vm().setUserInput(u"Remember where the API lives and that the linter runs first"_s);
        vm().sendMessage();
        // The memory and the lessons are Tolva's own state: the user lets each be written.
        ASSERT_TRUE(test::waitUntil([&] {
            // The run stands still while it asks, so the answer has to be given from inside the
            // wait. Allowing once covers one question only; the next tool's is met on a later
            // pass, under its own id.
            if (const auto& asked = vm().pendingSystemRunApproval()) {
                vm().respondToSystemRunApproval(SystemRunApprovalResponse::allowOnce, asked->id);
            }
            return !vm().isLoading();
        }));
    }
    // Collects from the whole conversation in order, so the results of a second run come after
    // those of the first.
    QStringList toolResults() const {
        QStringList results;
        for (const Message& message : vm().currentConversation()->messages) {
            if (message.role == Message::Role::tool) {
                results.append(message.content);
            }
        }
        return results;
    }

    test::LoopbackHttpServer server;
    test::ViewModelHarness harness;
    QString project;
    std::unique_ptr<StartedApp> started;
};

TEST_F(VanishedProject, NothingRecreatesItNothingReportsSuccessAndTheStatusBarSaysSo) {
    StatusBarView* bar = statusBar();
    ASSERT_NE(bar, nullptr);
    // isVisibleTo() tells whether the chip would show if the bar did, so the result doesn't depend
    // on the bar being on screen.
    EXPECT_FALSE(bar->projectChip().isVisibleTo(bar));

    test::LogCapture log;
    // The folder goes while the application has it open as its project, which no check at the
    // start could notice.
    ASSERT_TRUE(QDir(project).removeRecursively());
    runThatRemembers();

    const QStringList results = toolResults();
    // Both tools must have reported back. This also stops the test if the run above failed, since
    // the ASSERT inside it can't.
    ASSERT_EQ(results.size(), 2) << results.join(u"\n"_s).toStdString();
    for (const QString& result : results) {
        EXPECT_TRUE(result.startsWith(u"Error: "_s)) << result.toStdString();
    }
    EXPECT_THAT(results.at(1).toStdString(), HasSubstr("Project folder not found"));
    EXPECT_FALSE(QFileInfo::exists(project)) << "a store made the project folder again";
    // One line for two failed writes: the missing folder is reported once, not again for every
    // store that meets it.
    EXPECT_EQ(log.lines().filter(u"Project folder not found: "_s + project + u"; nothing is saved"_s).size(),
              1)
        << log.text();

    ASSERT_TRUE(test::waitUntil([&] { return bar->projectChip().isVisibleTo(bar); }));
    EXPECT_EQ(bar->projectChip().text(), StatusBarView::kProjectFolderMissingText);

    // The folder back: the item goes and the stores write again.
    ASSERT_TRUE(QDir().mkpath(project));
    ASSERT_TRUE(test::waitUntil([&] { return !bar->projectChip().isVisibleTo(bar); }));
    runThatRemembers();
    // Skips the two errors of the first run, which are still in the same conversation.
    const QStringList again = toolResults().mid(2);
    ASSERT_EQ(again.size(), 2);
    EXPECT_TRUE(again.at(0).startsWith(u"Remembered"_s)) << again.at(0).toStdString();
    EXPECT_TRUE(again.at(1).startsWith(u"Lesson saved"_s)) << again.at(1).toStdString();
    // A lesson of project scope is kept inside the project itself, so this file shows that the
    // write reached the new folder.
    EXPECT_TRUE(QFileInfo::exists(project + u"/.tolva/lessons.json"_s));
}

} // namespace
} // namespace tolva
