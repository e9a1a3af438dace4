/*
 * Checks how a folder is classified as a project and how the list of recent projects is ordered,
 * capped, saved and reloaded. The detection tests build folders under a temporary home and compare
 * the resulting Project field by field. The store tests share a fixture whose manual clock moves
 * on before its helper opens a folder, so recency follows from the calls and not from real time.
 * They watch the store through its list, its signals and the bytes of its file, which some tests
 * write before constructing the store to see what it loads.
 */
#include "core/recent_projects.h"
#include "support/files.h"
#include "support/log_capture.h"
#include "support/temporary_home.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using testing::HasSubstr;

using test::readAll;

// A folder under the temporary home holding empty entries with the given names.
QString makeFolder(const test::TemporaryHome& home, const QString& relative,
                   const QStringList& entries = {}) {
    const QString folder = home.file(relative);
    QDir().mkpath(folder);
    for (const QString& entry : entries) {
        // A trailing slash asks for a directory, as in "A.xcworkspace/"; any other entry becomes
        // an empty file.
        if (entry.endsWith(u'/')) {
            QDir().mkpath(folder + u'/' + entry);
        } else {
            home.write(relative + u'/' + entry, {});
        }
    }
    return folder;
}

// Runs an opened store against the file in a temporary home, in virtual time.
struct StoreFixture : testing::Test {
    // Members are initialized in declaration order, so the temporary home is in place before
    // filePath asks for the default location.
    test::TemporaryHome home;
    ManualClock clock{Date::fromReferenceSeconds(1000)};
    QString filePath = ProjectStore::defaultFilePath();

    // Opens a new folder `name` one second after the previous opening.
    void open(ProjectStore& store, const QString& name) {
        // The clock moves before the call, so openings get distinct times: a, b and c are stamped
        // 1001, 1002 and 1003. Equal times would leave their order undecided.
        clock.setNow(clock.now().addingSeconds(1));
        store.noteProjectOpened(makeFolder(home, QStringLiteral("code/") + name));
    }
    // Marks a pinned project with a trailing star, so one list comparison checks both order and
    // pins.
    static QStringList names(const ProjectStore& store) {
        QStringList out;
        for (const Project& p : store.recents()) {
            out << p.name + (p.isPinned ? QStringLiteral("*") : QString());
        }
        return out;
    }
    QString pathOf(const QString& name) const { return home.file(QStringLiteral("code/") + name); }
};

TEST(ProjectDetect, KindComesFromTheSortedEntryNames) {
    test::TemporaryHome home;
    struct Case {
        const char* label;
        QStringList entries;
        ProjectKind kind;
        std::optional<QString> container;
    };
    // The kinds rank workspace, project, package, plain folder, and the entries are created out of
    // order to show that sorting decides: B is made first, yet A.xcworkspace wins.
    // ".Tool.xcodeproj" has no slash and so is a file, which shows that only the name counts.
    const Case cases[] = {
        {"first workspace by name wins",
         {"B.xcworkspace/", "A.xcworkspace/", "App.xcodeproj/"},
         ProjectKind::xcworkspace,
         "A.xcworkspace"},
        {"project beats package",
         {"Package.swift", "App.xcodeproj/"},
         ProjectKind::xcodeproj,
         "App.xcodeproj"},
        {"package alone", {"Package.swift", "Sources/"}, ProjectKind::spmPackage, std::nullopt},
        {"names are case-sensitive",
         {"package.swift", "App.XCODEPROJ"},
         ProjectKind::plainFolder,
         std::nullopt},
        {"hidden entries and plain files count",
         {".Tool.xcodeproj"},
         ProjectKind::xcodeproj,
         ".Tool.xcodeproj"},
        {"empty folder", {}, ProjectKind::plainFolder, std::nullopt},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The counter gives each case its own parent (p0, p1 and so on), so entries of one case
        // cannot affect the next, while the last component stays App for the name check.
        const QString folder = makeFolder(home, QStringLiteral("p%1/App").arg(n++), c.entries);
        const Project project = Project::detect(folder, Date::fromReferenceSeconds(3));
        EXPECT_EQ(project.kind, c.kind);
        EXPECT_EQ(project.containerPath,
                  c.container ? std::optional(folder + u'/' + *c.container) : std::nullopt);
        EXPECT_EQ(project.name, u"App");
        EXPECT_EQ(project.lastOpenedAt, Date::fromReferenceSeconds(3));
        EXPECT_FALSE(project.isPinned);
    }
}

TEST(ProjectDetect, PathsAreStandardizedWithoutResolvingLinks) {
    test::TemporaryHome home;
    makeFolder(home, QStringLiteral("code/app"), {"Package.swift"});
    QFile::link(home.file(QStringLiteral("code/app")), home.file(QStringLiteral("link")));
    const QString cwd = QDir::currentPath();
    // The relative path "code/app" is resolved against the current directory. That setting belongs
    // to the whole process, so it is put back at the end; the checks in the loop are EXPECT ones,
    // which let the test run on to that point.
    QDir::setCurrent(home.path());

    struct Case {
        QString path;
        QString rootPath;
        QString name;
        ProjectKind kind;
    };
    // The folder x does not exist, so "code/./x/../app//" must be reduced to code/app as text. The
    // link keeps its own path and name, although its kind is read from the folder it points to. A
    // missing folder still yields a project, of the plain kind.
    const Case cases[] = {
        {QStringLiteral("~/code/app/"), home.file(QStringLiteral("code/app")), QStringLiteral("app"),
         ProjectKind::spmPackage},
        {home.file(QStringLiteral("code/./x/../app//")), home.file(QStringLiteral("code/app")),
         QStringLiteral("app"), ProjectKind::spmPackage},
        {QStringLiteral("code/app"), home.file(QStringLiteral("code/app")), QStringLiteral("app"),
         ProjectKind::spmPackage},
        {QStringLiteral("link/"), home.file(QStringLiteral("link")), QStringLiteral("link"),
         ProjectKind::spmPackage},
        {QStringLiteral("~/does/not/exist"), home.file(QStringLiteral("does/not/exist")),
         QStringLiteral("exist"), ProjectKind::plainFolder},
        {QStringLiteral("/"), QStringLiteral("/"), QStringLiteral("/"), ProjectKind::plainFolder},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const Project project = Project::detect(c.path, {});
        EXPECT_EQ(project.rootPath, c.rootPath);
        EXPECT_EQ(project.name, c.name);
        // What the root directory holds depends on the machine, so its kind is left unchecked.
        if (c.rootPath != u"/") {
            EXPECT_EQ(project.kind, c.kind);
        }
    }
    QDir::setCurrent(cwd);
}

TEST_F(StoreFixture, ReopeningKeepsOneEntryWithItsPinAndTheNewTime) {
    ProjectStore store(filePath, clock);
    QSignalSpy currentChanged(&store, &ProjectStore::currentChanged);
    QSignalSpy recentsChanged(&store, &ProjectStore::recentsChanged);
    open(store, QStringLiteral("a"));
    open(store, QStringLiteral("b"));
    open(store, QStringLiteral("c"));
    EXPECT_EQ(names(store), (QStringList{"c", "b", "a"}));
    EXPECT_EQ(currentChanged.count(), 3);
    EXPECT_EQ(recentsChanged.count(), 3);

    store.togglePin(pathOf(QStringLiteral("a")));
    // The pinned project leads although it was opened first; within the unpinned group the newest
    // comes first.
    EXPECT_EQ(names(store), (QStringList{"a*", "c", "b"}));
    open(store, QStringLiteral("b"));
    open(store, QStringLiteral("a/")); // the same folder, written differently
    EXPECT_EQ(names(store), (QStringList{"a*", "b", "c"}));
    EXPECT_EQ(store.recents().first().lastOpenedAt, clock.now());
    ASSERT_TRUE(store.current());
    EXPECT_EQ(store.current()->rootPath, pathOf(QStringLiteral("a")));
    EXPECT_TRUE(store.current()->isPinned);

    // The file holds the list as shown, and a new store reads it back unchanged.
    const auto stored = decodeProjectsJson(readAll(filePath));
    ASSERT_TRUE(stored.has_value()) << stored.error().description().toStdString();
    EXPECT_EQ(*stored, store.recents());
    ProjectStore reopened(filePath, clock);
    EXPECT_EQ(reopened.recents(), store.recents());
    // Only the list is stored, so a new store starts without a current project.
    EXPECT_EQ(reopened.current(), std::nullopt);
}

TEST_F(StoreFixture, UnpinnedProjectsAreCappedPinnedOnesNever) {
    ProjectStore store(filePath, clock);
    // Each project is pinned right after it is opened, so at most one is unpinned at a time and
    // the cap removes none of the 25.
    for (int i = 0; i < 25; ++i) {
        open(store, QStringLiteral("pinned%1").arg(i));
        store.togglePin(pathOf(QStringLiteral("pinned%1").arg(i)));
    }
    for (int i = 0; i < ProjectStore::unpinnedCap; ++i) {
        open(store, QStringLiteral("u%1").arg(i));
    }
    ASSERT_EQ(store.recents().size(), 25 + ProjectStore::unpinnedCap);

    open(store, QStringLiteral("newest"));
    // The new project would be the 21st unpinned one, so u0 is dropped and the total stays at 45.
    // Pinned projects fill indexes 0 to 24, which puts the newest unpinned one at 25.
    EXPECT_EQ(store.recents().size(), 25 + ProjectStore::unpinnedCap);
    EXPECT_EQ(store.recents()[25].name, u"newest");
    EXPECT_EQ(store.recents().last().name, u"u1"); // u0, opened longest ago, is gone
    EXPECT_EQ(store.recents()[24].name, u"pinned0");

    // Unpinning the oldest pinned project, with 20 newer unpinned ones, drops it.
    store.togglePin(pathOf(QStringLiteral("pinned0")));
    // Once unpinned, pinned0 competes by its old opening time and ranks 21st of 21, so the cap
    // removes it at once.
    EXPECT_EQ(store.recents().size(), 24 + ProjectStore::unpinnedCap);
    EXPECT_FALSE(names(store).contains(QStringLiteral("pinned0")));
}

TEST_F(StoreFixture, OperationsThatChangeNothingWriteNothing) {
    ProjectStore store(filePath, clock);
    store.togglePin(QStringLiteral("/not/listed"));
    store.noteProjectOpened(QString());
    // The file does not exist yet, so even a save of an empty list would show here.
    EXPECT_FALSE(QFile::exists(filePath));

    open(store, QStringLiteral("a"));
    const QByteArray written = readAll(filePath);
    QSignalSpy recentsChanged(&store, &ProjectStore::recentsChanged);
    store.noteProjectOpened(QString());
    // An empty path clears the current project but leaves the list, the file and the list signal
    // untouched.
    EXPECT_EQ(store.current(), std::nullopt);
    EXPECT_EQ(names(store), QStringList{"a"});
    EXPECT_EQ(readAll(filePath), written);
    EXPECT_EQ(recentsChanged.count(), 0);

    // remove() saves even when nothing matched; the exact text is compared.
    QFile::remove(filePath);
    // The file was deleted first, so its return proves the save. Unlike opening, removal does not
    // standardize the path: "a/" fails to match the stored path and the entry stays.
    store.remove(pathOf(QStringLiteral("a/")));
    EXPECT_EQ(names(store), QStringList{"a"});
    EXPECT_EQ(readAll(filePath), written);
    store.remove(pathOf(QStringLiteral("a")));
    EXPECT_TRUE(store.recents().isEmpty());
    EXPECT_EQ(readAll(filePath), "[]");
}

TEST_F(StoreFixture, StoredFormFollowsTheFieldNames) {
    ProjectStore store(filePath, clock);
    clock.setNow(Date::fromReferenceSeconds(12.25));
    store.noteProjectOpened(makeFolder(home, QStringLiteral("code/ws"), {"W.xcworkspace/"}));
    // This time lies before the first one, so the folder opened second is listed second: opening
    // time decides, not call order. Both times are exact in binary, so the parsed numbers can be
    // compared for equality.
    clock.setNow(Date::fromReferenceSeconds(-1.5));
    store.noteProjectOpened(makeFolder(home, QStringLiteral("code/plain")));

    const QString ws = pathOf(QStringLiteral("ws"));
    // A project without a container has no containerPath key at all, rather than a null one.
    const QByteArray expected =
        QStringLiteral(R"([{"isPinned":false,"kind":"xcworkspace","lastOpenedAt":12.25,)"
                       R"("name":"ws","rootPath":"%1","containerPath":"%1/W.xcworkspace"},)"
                       R"({"isPinned":false,"kind":"plainFolder","lastOpenedAt":-1.5,)"
                       R"("name":"plain","rootPath":"%2"}])")
            .arg(ws, pathOf(QStringLiteral("plain")))
            .toUtf8();
    // Key order carries no meaning; compare parsed values and the compact form.
    EXPECT_EQ(QJsonDocument::fromJson(readAll(filePath)), QJsonDocument::fromJson(expected));
    EXPECT_FALSE(readAll(filePath).contains('\n'));
}

TEST_F(StoreFixture, LoadsHandEditedListsWholeAndKeepsMissingFolders) {
    QJsonArray stored;
    // The times rise with the index, so the stored order is oldest first, the reverse of what the
    // store itself writes. The 22 entries also exceed the cap of 20.
    for (int i = 0; i < 22; ++i) {
        stored.append(QJsonObject{{"name", QStringLiteral("gone%1").arg(i)},
                                  {"rootPath", QStringLiteral("/gone/%1").arg(i)},
                                  {"kind", "plainFolder"},
                                  {"containerPath", QJsonValue::Null},
                                  {"lastOpenedAt", i},
                                  {"isPinned", false}});
    }
    home.write(QStringLiteral(".tolva/recent-projects.json"), QJsonDocument(stored).toJson());

    ProjectStore store(filePath, clock);
    ASSERT_EQ(store.recents().size(), 22);
    EXPECT_EQ(store.recents().first().name, u"gone0"); // as stored, not sorted
    EXPECT_EQ(store.recents().first().containerPath, std::nullopt);

    store.togglePin(QStringLiteral("/gone/0"));
    // The first change sorts and caps the list. With gone0 pinned, 21 unpinned entries remain;
    // gone1 is the oldest and is dropped, leaving 1 + 20 with gone2 last.
    EXPECT_EQ(store.recents().size(), 21);
    EXPECT_EQ(names(store).first(), u"gone0*");
    EXPECT_EQ(names(store)[1], u"gone21");
    EXPECT_EQ(names(store).last(), u"gone2");
}

TEST_F(StoreFixture, UndecodableFileLoadsEmptyAndIsMovedAsideBeforeAnySave) {
    // In turn: an unknown kind, a missing isPinned, a time given as a string, an object instead of
    // an array, and broken JSON. One bad entry makes the whole file undecodable.
    const char* const files[] = {
        R"([{"name":"x","rootPath":"/x","kind":"folder","lastOpenedAt":0,"isPinned":false}])",
        R"([{"name":"x","rootPath":"/x","kind":"plainFolder","lastOpenedAt":0}])",
        R"([{"name":"x","rootPath":"/x","kind":"plainFolder","lastOpenedAt":"0","isPinned":false}])",
        R"({"name":"x"})",
        "[{",
    };
    for (const char* bytes : files) {
        SCOPED_TRACE(bytes);
        // Clears the file set aside in the previous round too; otherwise the search below would
        // find more than one.
        QDir(home.file(QStringLiteral(".tolva"))).removeRecursively();
        home.write(QStringLiteral(".tolva/recent-projects.json"), bytes);

        // The capture must exist before the store, since the move is logged while the store loads.
        test::LogCapture log;
        ProjectStore store(filePath, clock);
        EXPECT_TRUE(store.recents().isEmpty());
        EXPECT_THAT(log.text("com.tolva.app.persistence"), HasSubstr("Moved unreadable file"));

        open(store, QStringLiteral("a"));
        const QStringList aside =
            QDir(home.file(QStringLiteral(".tolva")))
                .entryList({QStringLiteral("recent-projects.json.unreadable-*")}, QDir::Files);
        ASSERT_EQ(aside.size(), 1);
        EXPECT_EQ(readAll(home.file(QStringLiteral(".tolva/")) + aside.first()), bytes);
        EXPECT_EQ(names(store), QStringList{"a"});
    }
}

TEST_F(StoreFixture, FailedSaveIsLoggedAndTheListKeepsTheChange) {
    // ~/.tolva is a file, so the folder cannot be made.
    home.write(QStringLiteral(".tolva"), "not a folder");
    ProjectStore store(filePath, clock);
    test::LogCapture log;
    open(store, QStringLiteral("a"));
    EXPECT_THAT(log.text("com.tolva.app.persistence"), HasSubstr("ProjectStore save failed: "));
    // The change stays in memory although it could not be written.
    EXPECT_EQ(names(store), QStringList{"a"});
    EXPECT_EQ(readAll(home.file(QStringLiteral(".tolva"))), "not a folder");
}

} // namespace
} // namespace tolva
