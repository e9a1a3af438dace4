/*
 * Exercises ambient code watching on a real folder below a temporary root while a manual clock
 * moves time, so file notices arrive in their own time but delays are exact. A test usually writes
 * files, opens the folder, which also puts a signal spy on the new watch, waits until the spy has
 * seen a saved path, and then advances the clock. That order matters, because a delay can only
 * start once the notice is in. The last two tests call static functions for path rules, request
 * texts and file discovery without the fixture.
 */
#include "brain/ambient_code_awareness_service.h"
#include "support/event_wait.h"
#include "support/qt_printers.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using namespace std::chrono_literals;

// A project on disk, watched for real, with time moved by hand.
class AmbientAwarenessTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Stored before the service is built, because without a stored value the service starts
        // switched off.
        defaults.set(AmbientCodeAwarenessService::kEnabledKey, true);
        service = std::make_unique<AmbientCodeAwarenessService>(defaults, clock);
    }

    // An empty relative path gives the project folder itself, without the trailing slash that
    // plain joining would leave.
    QString project(const QString& relative = {}) const {
        return relative.isEmpty() ? root.filePath(QStringLiteral("project"))
                                  : root.filePath(QStringLiteral("project/") + relative);
    }
    static void write(const QString& path, const QByteArray& bytes) {
        // Opening a file for writing doesn't create its folders, so they are made first.
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        // A fatal assertion leaves only this helper; the calling test goes on after it.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    // As editors save: a temporary file beside the target, renamed over it.
    static void editorSave(const QString& path, const QByteArray& bytes) {
        const QString temporary = path + QStringLiteral(".tmp-save");
        write(temporary, bytes);
        ::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData());
    }
    // Until the watch has reported `path`; the renamed file is the last notice of a save.
    bool reported(const QString& path) {
        // Searches everything the spy has recorded, so a notice that came before this call counts
        // too, and a path saved twice is satisfied by its first notice.
        return test::waitUntil([&] {
            for (const QList<QVariant>& batch : std::as_const(*batches)) {
                if (batch.at(0).toStringList().contains(path)) {
                    return true;
                }
            }
            return false;
        });
    }
    // The watch exists only once a folder is set, so the spy has to be made after that and needs
    // the null check before it.
    void open(const QString& folder) {
        QDir().mkpath(folder);
        service->setWorkingDirectory(folder);
        ASSERT_NE(service->folderWatch(), nullptr);
        batches = std::make_unique<QSignalSpy>(service->folderWatch(), &AmbientFolderWatch::changed);
    }
    // Joins path and title in the service's own order, dismissed insights included, so a list
    // comparison checks order as well.
    QStringList titles() const {
        QStringList titles;
        for (const AmbientInsight& insight : service->insights()) {
            titles.append(insight.filePath + u':' + insight.title);
        }
        return titles;
    }

    // Members are destroyed in reverse order: the spy and the service go before the clock, the
    // defaults and the folder they were made with.
    QTemporaryDir root;
    ManualClock clock;
    UserDefaults defaults{root.filePath(QStringLiteral("defaults.json"))};
    std::unique_ptr<AmbientCodeAwarenessService> service;
    std::unique_ptr<QSignalSpy> batches;
};

TEST_F(AmbientAwarenessTest, AnEditorSaveGivesInsightsFiveSecondsLaterAndTheFullScanCameFirst) {
    // Written before the watch opens, so it is the full scan that finds it, five seconds after
    // opening.
    write(project(QStringLiteral("old.py")), "# TODO: one\n");
    open(project());
    clock.advance(5s);
    EXPECT_EQ(titles(), (QStringList{"old.py:TODO in old.py"}));
    // The scan ran at 5 s and begins a cooldown of 30 s. At 35 s that is over, and only the
    // five-second debounce holds back the next pass.
    clock.advance(30s);

    editorSave(project(QStringLiteral("Sources/new.swift")), "// FIXME: two\n");
    // A folder made after the watch started is watched too.
    ASSERT_TRUE(reported(project(QStringLiteral("Sources/new.swift"))));
    editorSave(project(QStringLiteral("main.swift")), "// FIXME: three\n");
    ASSERT_TRUE(reported(project(QStringLiteral("main.swift"))));
    clock.advance(4900ms);
    // 4900 ms after the last notice is still short of the debounce, so the scan's insight stands
    // alone.
    EXPECT_EQ(service->insights().size(), 1);
    clock.advance(100ms);
    // The pass replaced only what it read: old.py keeps its insight.
    EXPECT_TRUE(titles().contains(QStringLiteral("old.py:TODO in old.py")));
    EXPECT_TRUE(titles().contains(QStringLiteral("main.swift:FIXME in main.swift")));
    EXPECT_TRUE(titles().contains(QStringLiteral("Sources/new.swift:FIXME in new.swift")));
    // Counts the two saved files the pass read, not old.py, whose insight was merely kept.
    EXPECT_EQ(service->lastPassFileCount(), 2);
}

TEST_F(AmbientAwarenessTest, BatchesMergeAndAChangeInTheCooldownRunsWhenItEnds) {
    open(project());
    clock.advance(5s); // the (empty) full scan: counts for the cooldown
    clock.advance(5s);

    editorSave(project(QStringLiteral("a.js")), "// TODO: a\n");
    ASSERT_TRUE(reported(project(QStringLiteral("a.js"))));
    // a.js was noticed at 10 s and b.js at 13 s, which restarts the five-second wait.
    clock.advance(3s);
    editorSave(project(QStringLiteral("b.js")), "// TODO: b\n");
    ASSERT_TRUE(reported(project(QStringLiteral("b.js"))));
    // Debounced to 18 s, held by the cooldown of the scan at 5 s until 35 s.
    clock.advance(22s - 1ms);
    // The clock stands at 34.999 s, as 13 s and 22 s make 35 s.
    EXPECT_TRUE(service->insights().isEmpty());
    clock.advance(1ms);
    EXPECT_EQ(titles(), (QStringList{"a.js:TODO in a.js", "b.js:TODO in b.js"}));
    EXPECT_EQ(service->lastPassFileCount(), 2);
}

TEST_F(AmbientAwarenessTest, IgnoredFoldersAreNeverWatchedButAProjectInsideABuildFolderIs) {
    write(project(QStringLiteral("build/out/x.swift")), "// TODO: hidden\n");
    write(project(QStringLiteral(".git/objects/ab/cd")), "");
    write(project(QStringLiteral("node_modules/dep/index.js")), "// TODO: dep\n");
    write(project(QStringLiteral("src/app.ts")), "// TODO: app\n");
    // Here build is a parent of the opened folder, not a folder inside it.
    const QString inBuild = root.filePath(QStringLiteral("build/checkout"));
    write(inBuild + QStringLiteral("/main.go"), "// TODO: go\n");

    open(project());
    // Folders are listed relative to the opened one, which itself appears as an empty string.
    EXPECT_EQ(service->folderWatch()->watchedFolders(), (QStringList{"", "src"}));
    clock.advance(5s);
    EXPECT_EQ(titles(), (QStringList{"src/app.ts:TODO in app.ts"}));

    // A change under .git reaches nothing.
    clock.advance(30s);
    // Written before src/app.ts, so that by the time the later notice is in, one for this file
    // would have had its chance to arrive.
    write(project(QStringLiteral(".git/objects/ab/ef")), "x");
    write(project(QStringLiteral("src/app.ts")), "// TODO: again\n");
    ASSERT_TRUE(reported(project(QStringLiteral("src/app.ts"))));
    for (const QList<QVariant>& batch : std::as_const(*batches)) {
        for (const QString& path : batch.at(0).toStringList()) {
            EXPECT_FALSE(path.contains(QStringLiteral("/.git/"))) << path.toStdString();
        }
    }

    // Ignore rules see paths relative to the opened folder, so the build above it has no effect.
    // The insights of the former folder are gone.
    service->setWorkingDirectory(inBuild);
    clock.advance(5s);
    EXPECT_EQ(titles(), (QStringList{"main.go:TODO in main.go"}));
}

TEST_F(AmbientAwarenessTest, DismissalsLastForTheSameFileAndTitleAndSwitchingOffForgetsAll) {
    write(project(QStringLiteral("a.py")), "# TODO: x\n");
    open(project());
    clock.advance(5s);
    ASSERT_EQ(service->insights().size(), 1);
    service->dismissInsight(service->insights()[0].id);
    EXPECT_EQ(service->activeInsightCount(), 0);
    clock.advance(30s);
    editorSave(project(QStringLiteral("a.py")), "\n\n# todo: moved\n# HACK: new\n");
    ASSERT_TRUE(reported(project(QStringLiteral("a.py"))));
    clock.advance(5s);
    ASSERT_EQ(titles(), (QStringList{"a.py:TODO in a.py", "a.py:HACK in a.py"}));
    EXPECT_TRUE(service->insights()[0].dismissed);
    EXPECT_EQ(service->activeInsightCount(), 1);

    // The same folder again changes nothing; off empties and stores the switch.
    service->setWorkingDirectory(project());
    EXPECT_EQ(service->insights().size(), 2);
    service->setEnabled(false);
    EXPECT_TRUE(service->insights().isEmpty());
    EXPECT_EQ(service->folderWatch(), nullptr);
    EXPECT_EQ(defaults.boolean(AmbientCodeAwarenessService::kEnabledKey), false);
    // No folder is passed again: the service kept the one set before it was switched off.
    service->setEnabled(true);
    EXPECT_NE(service->folderWatch(), nullptr);
    EXPECT_EQ(clock.pendingTimerCount(), 0); // no scan until a change
}

TEST_F(AmbientAwarenessTest, OffByDefaultAndAnEmptyFolderIsOnlyRecorded) {
    UserDefaults fresh{root.filePath(QStringLiteral("fresh.json"))};
    AmbientCodeAwarenessService off(fresh, clock);
    EXPECT_FALSE(off.isEnabled());
    off.setWorkingDirectory(project());
    EXPECT_EQ(off.folderWatch(), nullptr);
    // This service is switched on, so it is the empty path alone that prevents a watch and a scan
    // timer.
    service->setWorkingDirectory(QString());
    EXPECT_EQ(service->folderWatch(), nullptr);
    EXPECT_EQ(clock.pendingTimerCount(), 0);
}

TEST(AmbientAwareness, PathRulesAndRequestTexts) {
    struct Case {
        const char* path;
        bool ignored;
    };
    // Folder names are matched at any depth, as with node_modules below a, and the ending PNG
    // without regard to case. The two dots that begin ../x/a.c don't make it a hidden path.
    const Case cases[] = {
        {"src/a.swift", false},        {"build/a.swift", true},
        {"a/node_modules/b.js", true}, {".env", true},
        {"src/.hidden/a.c", true},     {"logo.PNG", true},
        {"Package.resolved", true},    {"../x/a.c", false},
        {"DerivedData/a.m", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AmbientCodeAwarenessService::isIgnoredPath(QString::fromLatin1(c.path)), c.ignored)
            << c.path;
    }
    const Date now;
    EXPECT_EQ(AmbientCodeAwarenessService::promptForInsight(AmbientInsight::make(
                  AmbientInsight::Category::todo, "TODO in a.c", "TODO: x", "src/a.c", 7, now)),
              QStringLiteral(
                  "I noticed: TODO in a.c\nTODO: x\nFile: src/a.c (line 7)\n\nPlease help me address this."));
    // Empty detail, empty path and missing line each drop out of the text, leaving just the title
    // and the request.
    EXPECT_EQ(AmbientCodeAwarenessService::promptForInsight(AmbientInsight::make(
                  AmbientInsight::Category::largeFile, "Big", "", "", std::nullopt, now)),
              QStringLiteral("I noticed: Big\n\nPlease help me address this."));
}

TEST(AmbientAwareness, TheFullScanStopsAtItsLimitInNameOrder) {
    QTemporaryDir folder;
    for (int i = 0; i < 5; ++i) {
        QFile file(folder.filePath(QStringLiteral("f%1.c").arg(i)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    QDir(folder.path()).mkpath(QStringLiteral("vendor"));
    // The unnamed QFile closes when the statement ends, which leaves an empty file behind.
    QFile(folder.filePath(QStringLiteral("vendor/v.c"))).open(QIODevice::WriteOnly);
    // Five candidates meet a limit of 3, so f3.c and f4.c are cut off. The paths returned include
    // the folder.
    const QStringList files = AmbientCodeAwarenessService::discoverCodeFiles(folder.path(), 3);
    EXPECT_EQ(files,
              (QStringList{folder.filePath("f0.c"), folder.filePath("f1.c"), folder.filePath("f2.c")}));
}

} // namespace
} // namespace tolva
