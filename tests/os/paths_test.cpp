/*
 * Runs the folder, atomic file and program lookup code against a real file system and real
 * environment variables. Cases set up a throw-away home or temporary folder first and only then
 * call the code under test, since the answers depend on the environment at the time of the call.
 * Environment variables, the current folder and the shared program lookup belong to the whole
 * process, so the cases here lean on small guard objects and explicit restoring steps to keep one
 * case from leaking into the next.
 */
#include "os/atomic_file.h"
#include "os/paths.h"
#include "os/program_paths.h"
#include "os/tolva_logger.h"
#include "support/file_size_limit.h"
#include "support/temporary_home.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>

namespace tolva {
namespace {

TEST(PathsTest, FollowHomeAndXdgFolders) {
    test::TemporaryHome home;
    EXPECT_EQ(Paths::home(), QDir::cleanPath(home.path()));
    EXPECT_EQ(Paths::tolvaHome(), QDir::cleanPath(home.path()) + QStringLiteral("/.tolva"));
    EXPECT_EQ(Paths::applicationSupport(), QDir::cleanPath(home.file(QStringLiteral(".local/share/Tolva"))));
    EXPECT_TRUE(QFileInfo(Paths::applicationSupport()).isDir());

    // A relative XDG folder is not valid and falls back to the default.
    qputenv("XDG_CONFIG_HOME", "relative/config");
    EXPECT_EQ(Paths::configDirectory(), QDir::cleanPath(home.file(QStringLiteral(".config/Tolva"))));
}

TEST(PathsTest, PrivateTemporaryIsOnlyForTheUser) {
    const QFileInfo info(Paths::privateTemporary().value());
    EXPECT_TRUE(info.isDir());
    // Masking with the six group and other bits leaves only what must be absent: mode 0700 gives
    // an empty set, while 0750 would leave ReadGroup and ExeGroup and fail.
    EXPECT_EQ(info.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                    QFile::ReadOther | QFile::WriteOther | QFile::ExeOther),
              QFile::Permissions());
    // A second call has to give the same folder, not a fresh one, so callers can share paths
    // inside it.
    EXPECT_EQ(Paths::privateTemporary(), info.filePath());
}

// Sets an environment variable for the life of the object; none unsets it.
class ScopedVariable {
public:
    // Only the pointer to the name is kept, so the name must outlive the object; the string
    // literals used here do.
    ScopedVariable(const char* name, const std::optional<QString>& value) : name_(name) {
        // qgetenv alone gives an empty array both for an unset variable and for one set to
        // nothing. Asking first keeps the two apart, so the destructor can unset the former and
        // restore the latter.
        if (qEnvironmentVariableIsSet(name)) {
            saved_ = qgetenv(name);
        }
        if (value) {
            qputenv(name, QFile::encodeName(*value));
        } else {
            qunsetenv(name);
        }
    }
    ~ScopedVariable() {
        if (saved_) {
            qputenv(name_, *saved_);
        } else {
            qunsetenv(name_);
        }
    }
    // A copy would put the old value back when it died, while the first object still counts on its
    // own setting.
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* name_;
    std::optional<QByteArray> saved_;
};

TEST(PathsTest, ATemporaryPathThatIsEmptyMissingOrTheRootFallsBackToTheRuntimeFolderThenTmp) {
    const test::TemporaryHome home;
    // The marker file is written only so that its folder exists. The canonical form is needed
    // because the expected parents are compared with links resolved.
    const QString runtime = QFileInfo(home.write(QStringLiteral("run/.keep"), "")).canonicalPath();
    const QString tmp = QFileInfo(QStringLiteral("/tmp")).canonicalFilePath();
    struct Case {
        std::optional<QString> tmpdir;
        std::optional<QString> runtimeDir;
        QStringList parents;
    };
    // The first row gives TMPDIR as a usable folder, so it leads the list. In the third, "/"
    // exists but is still passed over for the runtime folder. The fourth and fifth tell an empty
    // TMPDIR from an unset one, and the fifth also drops a relative runtime folder. With both
    // folders missing, only /tmp remains.
    const Case cases[] = {
        {home.path() + QStringLiteral("/run"), std::nullopt, {runtime, tmp}},
        {home.path() + QStringLiteral("/missing"), runtime, {runtime, tmp}},
        {QStringLiteral("/"), runtime, {runtime, tmp}},
        {QStringLiteral(""), std::nullopt, {tmp}},
        {std::nullopt, QStringLiteral("relative/run"), {tmp}},
        {home.path() + QStringLiteral("/missing"), home.path() + QStringLiteral("/gone"), {tmp}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tmpdir.value_or(QStringLiteral("<unset>")).toStdString() + " / " +
                     c.runtimeDir.value_or(QStringLiteral("<unset>")).toStdString());
        const ScopedVariable tmpdir("TMPDIR", c.tmpdir);
        const ScopedVariable runtimeDir("XDG_RUNTIME_DIR", c.runtimeDir);
        EXPECT_EQ(Paths::temporaryParents(), c.parents);
    }
}

TEST(PathsTest, APrivateFolderGoesInTheFirstParentThatTakesOneAndNoneIsAnError) {
    const test::TemporaryHome home;
    const QString runtime = QFileInfo(home.write(QStringLiteral("run/.keep"), "")).canonicalPath();
    // Listed before and after to show that no failed attempt ends up creating something in the
    // root folder. The comparison needs the root's entries to stay otherwise unchanged during the
    // case.
    const QStringList rootBefore = QDir(QStringLiteral("/")).entryList(QDir::AllEntries | QDir::Hidden);

    const auto made = Paths::makePrivateFolder({home.path() + QStringLiteral("/missing"), runtime});
    ASSERT_TRUE(made) << made.error().toStdString();
    EXPECT_EQ(QFileInfo((*made)->path()).path(), runtime);
    EXPECT_EQ(QFileInfo((*made)->path()).permissions() & (QFile::ReadGroup | QFile::ReadOther),
              QFile::Permissions());

    const auto none = Paths::makePrivateFolder({home.path() + QStringLiteral("/missing")});
    ASSERT_FALSE(none);
    EXPECT_TRUE(none.error().contains(home.path() + QStringLiteral("/missing")))
        << none.error().toStdString();
    // No parents at all is an error too; there is no hidden default to fall back on.
    EXPECT_FALSE(Paths::makePrivateFolder({}));
    EXPECT_EQ(QDir(QStringLiteral("/")).entryList(QDir::AllEntries | QDir::Hidden), rootBefore);
}

TEST(AtomicFileTest, WriteCreatesFoldersAndReplacesWhole) {
    test::TemporaryHome home;
    const QString path = home.file(QStringLiteral("a/b/c.json"));
    ASSERT_TRUE(AtomicFile::write(path, "first"));
    // Shorter than the first text on purpose: overwriting in place without truncating would leave
    // "2irst".
    ASSERT_TRUE(AtomicFile::write(path, "2"));
    EXPECT_EQ(AtomicFile::read(path).value(), QByteArray("2"));
    // The result has two layers: value() succeeds because a missing file is no read error, and the
    // inner nullopt says there was nothing to read.
    EXPECT_EQ(AtomicFile::read(home.file(QStringLiteral("missing"))).value(), std::nullopt);
    // c.json is a regular file by now, so it cannot serve as a parent folder and the write must
    // report failure.
    EXPECT_FALSE(AtomicFile::write(home.file(QStringLiteral("a/b/c.json/inside")), "x"));
}

// On a full disk the write fails and the stored file stays as it was, not cut off.
TEST(AtomicFileTest, AFailedWriteKeepsTheOldFile) {
    test::TemporaryHome home;
    const QString path = home.write(QStringLiteral("store.json"), "old contents");
    {
        // 5000 bytes do not fit under the limit of 1000. The inner scope lifts the limit before
        // the file is read back.
        const test::FileSizeLimit limit(1000);
        EXPECT_FALSE(AtomicFile::write(path, QByteArray(5000, 'x')));
    }
    EXPECT_EQ(AtomicFile::read(path).value(), QByteArray("old contents"));
}

TEST(AtomicFileTest, MoveAsideKeepsEveryUnreadableCopy) {
    test::TemporaryHome home;
    const QString path = home.write(QStringLiteral("store.json"), "one");
    const auto first = AtomicFile::moveAside(path, QStringLiteral("bad"), TolvaLogger::persistence());
    ASSERT_TRUE(first);
    home.write(QStringLiteral("store.json"), "two");
    // Same path and same label as before, so the second move must pick another name; reusing the
    // first would lose "one".
    const auto second = AtomicFile::moveAside(path, QStringLiteral("bad"), TolvaLogger::persistence());
    ASSERT_TRUE(second);
    EXPECT_NE(*first, *second);
    EXPECT_EQ(AtomicFile::read(*first).value(), QByteArray("one"));
    EXPECT_EQ(AtomicFile::read(*second).value(), QByteArray("two"));
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST(ProgramPathsTest, OverridesWinOverPath) {
    ProgramPaths& paths = ProgramPaths::shared();
    EXPECT_TRUE(paths.resolve(QStringLiteral("sh")).has_value());
    EXPECT_EQ(paths.resolve(QStringLiteral("no-such-program-tolva")), std::nullopt);
    paths.setOverride(QStringLiteral("sh"), QStringLiteral("/fake/sh"));
    // Nothing creates /fake/sh, so an override is returned as given, without a check that it
    // exists.
    EXPECT_EQ(paths.resolve(QStringLiteral("sh")), QStringLiteral("/fake/sh"));
    // The instance is shared by the process, so an override left behind would change what later
    // cases resolve.
    paths.removeOverride(QStringLiteral("sh"));
    EXPECT_NE(paths.resolve(QStringLiteral("sh")), QStringLiteral("/fake/sh"));
}

// The search path a case names, set for the case and put back after it.
class SearchPath {
public:
    // The old value is read in the initialiser, before the body replaces it.
    explicit SearchPath(const QByteArray& path) : before_(qgetenv("PATH")) { qputenv("PATH", path); }
    ~SearchPath() { qputenv("PATH", before_); }
    SearchPath(const SearchPath&) = delete;
    SearchPath& operator=(const SearchPath&) = delete;

private:
    QByteArray before_;
};

// Found as the system's own lookup finds it, whatever lies where on the path:
// a file that cannot run, a folder of the same name, a link, a folder named
// twice or with a trailing slash, a relative folder.
TEST(ProgramPathsTest, FindsWhatTheSystemsLookupFinds) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const auto folder = [&root](const char* name) {
        const QString path = root.filePath(QString::fromLatin1(name));
        QDir().mkpath(path);
        return path;
    };
    // ASSERT_TRUE returns from the function it stands in, so this lambda must return void; a
    // failure ends the lambda, not the case.
    const auto program = [](const QString& path, QFileDevice::Permissions permissions) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n");
        file.close();
        file.setPermissions(permissions);
    };
    const QFileDevice::Permissions runs =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    const QString notRunnable = folder("not-runnable");
    program(notRunnable + QStringLiteral("/tool"), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QString aFolder = folder("a-folder");
    // Folders normally carry execute bits, so a lookup that tested only permissions would wrongly
    // accept this one.
    QDir().mkpath(aFolder + QStringLiteral("/tool"));
    const QString linked = folder("linked");
    const QString runnable = folder("runnable");
    program(runnable + QStringLiteral("/tool"), runs);
    ASSERT_TRUE(QFile::link(runnable + QStringLiteral("/tool"), linked + QStringLiteral("/tool")));
    const QString empty = folder("empty");
    const QString started = QDir::currentPath();
    // Needed for the relative row below: "empty:runnable" is resolved against the current folder,
    // yet the answer expected is an absolute path.
    ASSERT_TRUE(QDir::setCurrent(root.path()));

    // The link row expects linked/tool itself, not its target runnable/tool. In the trailing slash
    // row, "::" adds an empty entry, and runnable/ must still give a path with a single slash
    // before "tool".
    const struct {
        const char* what;
        QString path;
        QString found;
    } cases[] = {
        {"the first that runs", notRunnable + u':' + aFolder + u':' + runnable,
         runnable + QStringLiteral("/tool")},
        {"a link by its own name", empty + u':' + linked + u':' + runnable, linked + QStringLiteral("/tool")},
        {"a trailing slash and a folder twice",
         empty + QStringLiteral("/::") + empty + u':' + runnable + u'/', runnable + QStringLiteral("/tool")},
        {"nowhere", notRunnable + u':' + aFolder, QString()},
        {"a relative folder", QStringLiteral("empty:runnable"), runnable + QStringLiteral("/tool")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const SearchPath path(QFile::encodeName(c.path));
        EXPECT_EQ(ProgramPaths::shared().resolve(QStringLiteral("tool")).value_or(QString()), c.found);
        // Qt's own search serves as the reference; it returns an empty string when nothing is
        // found, which is why nullopt is mapped to one.
        EXPECT_EQ(ProgramPaths::shared().resolve(QStringLiteral("tool")).value_or(QString()),
                  QStandardPaths::findExecutable(QStringLiteral("tool")));
    }
    {
        // The same PATH again: a program made meanwhile in an earlier folder is found.
        const SearchPath path(QFile::encodeName(empty + u':' + runnable));
        EXPECT_EQ(ProgramPaths::shared().resolve(QStringLiteral("tool")), runnable + QStringLiteral("/tool"));
        // Comes after the table because its rows rely on this folder having no tool. The lookup
        // just before gave a remembered answer its chance to form, and PATH has not changed since,
        // so returning runnable/tool again would show a stale result.
        program(empty + QStringLiteral("/tool"), runs);
        EXPECT_EQ(ProgramPaths::shared().resolve(QStringLiteral("tool")), empty + QStringLiteral("/tool"));
    }
    ASSERT_TRUE(QDir::setCurrent(started));
}

} // namespace
} // namespace tolva
