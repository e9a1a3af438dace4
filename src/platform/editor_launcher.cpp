/*
 * Builds the command line that opens a file, then starts it detached. command() makes the whole
 * choice: a terminal around the user's editor first, xdg-open second. open() runs that choice, and
 * isAvailable() only asks whether there is one, so the two agree as long as the environment and
 * installed programs stay the same. Nothing is remembered between calls.
 */
#include "platform/editor_launcher.h"

#include "os/program_paths.h"
#include "os/tolva_logger.h"

#include <QDir>
#include <QProcess>

namespace tolva::EditorLauncher {

namespace {

// The editor the user named, split into its words ("code --wait"); none when
// neither variable holds one.
QStringList editorWords(const QProcessEnvironment& environment) {
    // VISUAL wins over EDITOR. A value that is unset or only spaces splits into no words, so the
    // next variable is tried.
    for (const QString& variable : {QStringLiteral("VISUAL"), QStringLiteral("EDITOR")}) {
        const QStringList words = QProcess::splitCommand(environment.value(variable).trimmed());
        if (!words.isEmpty()) {
            return words;
        }
    }
    return {};
}

// The terminal emulator an editor of the terminal runs in: the desktop's
// choice where the system has one, else xterm.
std::optional<QString> terminal() {
    for (const QString& name : {QStringLiteral("x-terminal-emulator"), QStringLiteral("xterm")}) {
        if (std::optional<QString> found = ProgramPaths::shared().resolve(name)) {
            return found;
        }
    }
    return std::nullopt;
}

} // namespace

QString absolutePath(const QString& file, const QString& baseDirectory) {
    if (QDir::isAbsolutePath(file)) {
        return QDir::cleanPath(file);
    }
    const QString base = baseDirectory.isEmpty() ? QDir::currentPath() : baseDirectory;
    // Dot segments are removed from the text alone, without looking at the disk: "../b.txt"
    // against "/home/u/src" gives "/home/u/b.txt".
    return QDir::cleanPath(QDir(base).absoluteFilePath(file));
}

std::optional<Command> command(const QString& file, std::optional<qint64> line,
                               const QProcessEnvironment& environment) {
    const QString path = absolutePath(file, QString());
    const QStringList editor = editorWords(environment);
    if (!editor.isEmpty()) {
        if (const std::optional<QString> emulator = terminal()) {
            QStringList arguments{QStringLiteral("-e")};
            arguments << editor;
            if (line && *line > 0) {
                arguments << QStringLiteral("+%1").arg(*line);
            }
            arguments << path;
            return Command{*emulator, arguments};
        }
    }
    // Also reached when an editor is named but no terminal was found; the line number is lost on
    // this way.
    if (const std::optional<QString> opener = ProgramPaths::shared().resolve(QStringLiteral("xdg-open"))) {
        return Command{*opener, {path}};
    }
    return std::nullopt;
}

bool isAvailable(const QProcessEnvironment& environment) {
    // The root folder only stands in for a file; the answer depends on which programs resolve, not
    // on the path.
    return command(QStringLiteral("/"), std::nullopt, environment).has_value();
}

bool open(const QString& file, std::optional<qint64> line) {
    const std::optional<Command> run = command(file, line);
    if (!run) {
        qCInfo(TolvaLogger::general).noquote() << kUnavailableHelp;
        return false;
    }
    QProcess process;
    process.setProgram(run->program);
    process.setArguments(run->arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    // Success means the program was launched, not that it could open the file. The child lives on
    // after this local object is gone.
    if (!process.startDetached()) {
        qCWarning(TolvaLogger::general).noquote() << "The editor could not be started:" << run->program;
        return false;
    }
    return true;
}

} // namespace tolva::EditorLauncher
