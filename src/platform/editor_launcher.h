#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <optional>

namespace tolva {

// "Open in Editor": the user's editor ($VISUAL, else $EDITOR) in a terminal
// emulator, at the line when there is one, else the desktop's default
// application for the file, through xdg-open. Programs are found through the
// program-path table; the file is always one absolute argument of its own.
namespace EditorLauncher {

inline const QString kTitle = QStringLiteral("Open in Editor");
inline const QString kUnavailableHelp =
    QStringLiteral("Nothing here can open files: set $VISUAL or $EDITOR, or install xdg-utils.");

struct Command {
    QString program;
    QStringList arguments;
    bool operator==(const Command&) const = default;
};

// A relative `file` is taken from `baseDirectory` (the current folder when it
// is empty): no program reads it against a folder of its own, nor reads a name
// that begins with "-" as an option.
QString absolutePath(const QString& file, const QString& baseDirectory);

// What opening `file` (absolute) would start: the terminal running the editor
// with "+<line>" before the file when a line is given, else xdg-open with the
// file. None when neither can be had.
std::optional<Command>
command(const QString& file, std::optional<qint64> line,
        const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());

// Something can open files now.
bool isAvailable(const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());

// Starts the command detached, reading the null device; false when there is
// none or it does not start (logged).
bool open(const QString& file, std::optional<qint64> line = std::nullopt);

} // namespace EditorLauncher

} // namespace tolva
