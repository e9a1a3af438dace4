#include "sandbox/git_identity.h"

#include "os/file_sightings.h"
#include "os/paths.h"
#include "os/program_paths.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QSaveFile>

namespace tolva::GitIdentity {

namespace {

// git answers from two small files: a run that takes longer is stuck.
constexpr int kBoundMs = 10000;

// The files `git config --global` reads, as it finds them.
QStringList settingsFiles() {
    if (const QString named = qEnvironmentVariable("GIT_CONFIG_GLOBAL"); !named.isEmpty()) {
        return {named};
    }
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    const QString config = QDir::isAbsolutePath(xdg) ? xdg : Paths::home() + QStringLiteral("/.config");
    return {Paths::home() + QStringLiteral("/.gitconfig"), config + QStringLiteral("/git/config")};
}

// user.name and user.email as git gives them; empty where unset.
std::pair<QString, QString> identity() {
    const std::optional<QString> git = ProgramPaths::shared().resolve(QStringLiteral("git"));
    if (!git) {
        return {};
    }
    QProcess asking;
    // The user's own settings as a commit reads them: neither the system's
    // nor a repository's nor the application's own. (`--global` would read
    // ~/.config/git/config only where ~/.gitconfig is missing.)
    asking.setWorkingDirectory(QStringLiteral("/"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"GIT_DIR", "GIT_CONFIG", "GIT_CONFIG_PARAMETERS", "GIT_CONFIG_COUNT"}) {
        environment.remove(QString::fromLatin1(name));
    }
    environment.insert(QStringLiteral("GIT_CONFIG_NOSYSTEM"), QStringLiteral("1"));
    environment.insert(QStringLiteral("GIT_CEILING_DIRECTORIES"), QStringLiteral("/"));
    asking.setProcessEnvironment(environment);
    asking.setStandardInputFile(QProcess::nullDevice());
    asking.start(*git, {QStringLiteral("config"), QStringLiteral("--null"), QStringLiteral("--get-regexp"),
                        QStringLiteral("^user\\.(name|email)$")});
    if (!asking.waitForFinished(kBoundMs)) {
        asking.kill();
        asking.waitForFinished(kBoundMs);
        return {};
    }
    std::pair<QString, QString> found;
    // Each entry is its key, a line feed and its value, ended by a null.
    for (const QByteArray& entry : asking.readAllStandardOutput().split('\0')) {
        const qsizetype feed = entry.indexOf('\n');
        if (feed < 0) {
            continue;
        }
        const QByteArray key = entry.left(feed).toLower();
        const QString value = QString::fromUtf8(entry.mid(feed + 1));
        // The last one set is the one git takes.
        if (key == "user.name") {
            found.first = value;
        } else if (key == "user.email") {
            found.second = value;
        }
    }
    return found;
}

QByteArray quoted(const QString& value) {
    QByteArray text = value.toUtf8();
    text.replace('\\', "\\\\").replace('"', "\\\"").replace('\n', "\\n").replace('\t', "\\t");
    return '"' + text + '"';
}

} // namespace

QByteArray text(const QString& name, const QString& email) {
    if (name.isEmpty() && email.isEmpty()) {
        return {};
    }
    QByteArray text = "[user]\n";
    if (!name.isEmpty()) {
        text += "\tname = " + quoted(name) + '\n';
    }
    if (!email.isEmpty()) {
        text += "\temail = " + quoted(email) + '\n';
    }
    return text;
}

QString file(FileSightings* seen) {
    static QMutex mutex;
    const QMutexLocker lock(&mutex);
    if (seen) {
        for (const QString& settings : settingsFiles()) {
            seen->saw(settings);
        }
    }
    const auto [name, email] = identity();
    const QByteArray wanted = text(name, email);
    const std::expected<QString, QString> temporary = Paths::privateTemporary();
    if (wanted.isEmpty() || !temporary) {
        return QString();
    }
    const QString path = *temporary + QStringLiteral("/git-identity");
    QFile kept(path);
    // The same file while it holds the same: a sandbox made ahead shows it.
    if (!kept.open(QIODevice::ReadOnly) || kept.readAll() != wanted) {
        kept.close();
        QSaveFile written(path);
        if (!written.open(QIODevice::WriteOnly) || written.write(wanted) != wanted.size() ||
            !written.commit()) {
            return QString();
        }
    }
    if (seen) {
        seen->saw(path);
    }
    return path;
}

} // namespace tolva::GitIdentity
