#pragma once

#include <QProcessEnvironment>
#include <QString>

namespace tolva {

// What a guarded command line sees of the shell and how its program is found.
// Plain computations on the caller's thread.
namespace ShellEnvironment {

// Searched when the environment has no PATH.
inline constexpr auto kFallbackSearchPath = "/usr/bin:/bin:/usr/sbin:/sbin";

// `environment` without PATH (the login shell builds its own) and without every
// variable that can change which code a program loads: names beginning "DYLD_",
// "LD_", "NODE_OPTIONS", "PYTHON", "PERL" or "RUBYOPT" (case-sensitive).
QProcessEnvironment filteredForSystemRun(
    const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());

// A leading "~" (alone or before "/") as the home folder; nothing else changes.
QString expandingTilde(const QString& path);

// The program the command line's first word names. The word is what comes before
// the first space once spaces and tabs around the line are gone. A word with "/"
// is kept (tilde expanded, not checked); otherwise the first folder of
// `searchPath` (":"-separated) holding a non-folder of that name gives its
// standardized path, and a word found nowhere is its own answer.
QString resolveExecutablePath(const QString& command, const QString& searchPath);

// Whether the line holds syntax that lets it run more than its first word's
// program, or send output elsewhere: command lists and pipes (";", "&", "|"),
// substitutions ("$(", backquotes, zsh's "=(" and "<(" / ">("), redirections,
// parentheses (subshells, and glob qualifiers that can run code) and line breaks.
// Quoting is not interpreted: a quoted ";" counts too, which only errs on the
// side of asking.
bool hasControlSyntax(const QString& command);

} // namespace ShellEnvironment

} // namespace tolva
