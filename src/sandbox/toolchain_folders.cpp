/*
 * Turns a table of tool folders, a fixed list plus the user's own setting, into the absolute paths
 * that are there under each home. The setting goes in through setAdded, which rewrites each folder
 * with "~/", and comes back through added. present joins both lists and works every entry out once
 * per home. The code here keeps no state between calls, so present looks at the disk again each
 * time.
 */
#include "sandbox/toolchain_folders.h"

#include "os/file_sightings.h"
#include "os/paths.h"
#include "os/user_defaults.h"

#include <QDir>
#include <QFileInfo>
#include <array>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace tolva {

namespace {

// Where the common toolchains, their version managers and the build tools
// keep what a build reads, under the home; and git's own settings (the name
// and address a commit is made with), which the git tools read.
constexpr std::array<QStringView, 17> kStandard{
    u"~/.cargo/bin", u"~/.rustup", u"~/.nvm",    u"~/.pyenv",     u"~/.local/bin",  u"~/.local/lib/python3*",
    u"~/.gradle",    u"~/.m2",     u"~/.sdkman", u"~/.volta",     u"~/.bun/bin",    u"~/.deno/bin",
    u"~/go/bin",     u"~/.rbenv",  u"~/.asdf",   u"~/.gitconfig", u"~/.config/git",
};

// `folder` as an absolute path: "~/" and "~" stand for the home.
QString absolute(const QString& folder, const QString& home) {
    // An empty result means the folder cannot be placed, and callers drop it. That covers a
    // relative path and also "~name/x", since "~" counts only alone or before a slash.
    if (folder == u"~") {
        return home;
    }
    if (folder.startsWith(u"~/")) {
        // mid(1) keeps the slash: with the home /home/a, "~/go/bin/" gives "/home/a" + "/go/bin/",
        // cleaned to /home/a/go/bin.
        return QDir::cleanPath(home + folder.mid(1));
    }
    return QDir::isAbsolutePath(folder) ? QDir::cleanPath(folder) : QString();
}

bool isPattern(const QString& name) {
    return name.contains(u'*') || name.contains(u'?') || name.contains(u'[');
}

} // namespace

QStringList ToolchainFolders::homes() {
    QStringList found{Paths::home()};
    passwd entry{};
    passwd* user = nullptr;
    std::vector<char> buffer(16384);
    // The lookup can return 0 and still find no entry, hence the test of `user` too. pw_dir points
    // into `buffer`, which has to outlive its last use below.
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &user) == 0 && user != nullptr &&
        user->pw_dir != nullptr && QDir::isAbsolutePath(QString::fromLocal8Bit(user->pw_dir))) {
        const QString account = QDir::cleanPath(QString::fromLocal8Bit(user->pw_dir));
        if (!found.contains(account)) {
            found.append(account);
        }
    }
    return found;
}

QStringList ToolchainFolders::standard() {
    QStringList folders;
    for (const QStringView folder : kStandard) {
        folders.append(folder.toString());
    }
    return folders;
}

QStringList ToolchainFolders::added(const UserDefaults& settings) {
    return settings.stringList(kSettingKey.toString()).value_or(QStringList());
}

QString ToolchainFolders::named(const QString& folder) {
    const QString home = Paths::home();
    const QString path = absolute(folder, home);
    // An empty path falls through both tests and comes back empty. The slash in the prefix test
    // keeps a neighbour apart: with the home /home/a, /home/ab/x stays as it is.
    if (path == home) {
        return QStringLiteral("~");
    }
    return path.startsWith(home + u'/') ? u'~' + path.mid(home.size()) : path;
}

void ToolchainFolders::setAdded(UserDefaults& settings, const QStringList& folders) {
    QStringList kept;
    for (const QString& folder : folders) {
        const QString name = named(folder);
        // Duplicates are compared after renaming, so "~/go/" and /home/a/go are stored once, as
        // "~/go".
        if (!name.isEmpty() && !kept.contains(name)) {
            kept.append(name);
        }
    }
    if (kept.isEmpty()) {
        settings.remove(kSettingKey.toString());
    } else {
        settings.setStringList(kSettingKey.toString(), kept);
    }
}

QStringList ToolchainFolders::present(const UserDefaults& settings, FileSightings* seen) {
    QStringList found;
    for (const QString& home : homes()) {
        for (const QString& folder : standard() + added(settings)) {
            const QString path = absolute(folder, home);
            if (path.isEmpty()) {
                continue;
            }
            const QFileInfo place(path);
            QStringList candidates{path};
            // The last name alone is matched as a pattern; a wildcard in an earlier folder of the
            // path is taken literally.
            if (isPattern(place.fileName())) {
                if (seen) {
                    // The listing itself is recorded, since a match added later would change the
                    // answer even where nothing matches now.
                    seen->listed(place.path());
                }
                candidates.clear();
                // A pattern yields folders alone, in name order, while an entry without one may
                // also be a file such as ~/.gitconfig.
                for (const QString& name :
                     QDir(place.path())
                         .entryList({place.fileName()}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                                    QDir::Name)) {
                    candidates.append(place.path() + u'/' + name);
                }
            }
            for (const QString& candidate : std::as_const(candidates)) {
                if (seen) {
                    // Recorded before the test below, so that a candidate that is absent now
                    // counts towards the answer too.
                    seen->saw(candidate);
                }
                // An absolute entry gives the same path for each home, and the search in `found`
                // keeps it single. A link whose target is gone is neither folder nor file and is
                // left out.
                if (const QFileInfo there(candidate);
                    (there.isDir() || there.isFile()) && !found.contains(candidate)) {
                    found.append(candidate);
                }
            }
        }
    }
    return found;
}

} // namespace tolva
