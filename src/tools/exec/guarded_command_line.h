#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace tolva {

// What the policy of the guarded command tools can know about one command line
// before anything runs. Plain computations on the caller's thread; they read the
// file system (to find the program) but start nothing.
//
// An allowlist entry names one program file, so it can only speak for a line
// that runs that file and nothing else it did not name. A line is coverable when
//   - it holds no shell control syntax (ShellEnvironment::hasControlSyntax), so
//     it is one simple command;
//   - its first word, as the shell reads it, is plain text (no expansion, glob or
//     escape the shell would turn into something else) naming an executable
//     file, found on the search path the shell is given or, for a word with "/",
//     from the line's folder;
//   - that word is no shell keyword or built-in that runs other commands
//     ("exec", "command", "eval", "time", "repeat" ...), and the program is no
//     launcher, whose whole job is to start the command in its operands (env,
//     xargs, nice, timeout, nohup, sudo ...);
//   - for the programs that take command-running or file-writing options, none
//     is given: git's -c, --config-env, --exec-path, --upload-pack,
//     --receive-pack, --exec, --output, --output-directory, --export-marks, the
//     -o of bugreport, format-patch and archive, a sub-command that is no built-in (an
//     alias, or a git-* program found on the path) or one that runs commands or
//     writes git's configuration (config, submodule, bisect, difftool ...); find's
//     -exec, -execdir, -ok, -okdir, -delete, -fprint, -fprint0, -fprintf, -fls;
//     rg's --pre; file's -C and --compile, which write a compiled magic file.
//     Their arguments must be plain text too, as a glob could expand to a file
//     named like one of those options.
// Any other line is a miss whatever the allowlist holds: the user decides, or the
// miss rule refuses it.
struct GuardedProgram {
    // What the prompt, the history and the answers name: the program's canonical
    // path when it was found, else the first word (tilde expanded) as given.
    QString resolvedPath;
    // The path the program was found at (absolute, links not resolved), when the
    // line is coverable: allowlist entries are matched against it and its
    // canonical form. Nothing for a miss.
    std::optional<QString> coveredPath;
    // The canonical path "allow always" stores: set exactly when coveredPath is.
    std::optional<QString> canonicalPath;

    bool isCoverable() const { return coveredPath.has_value(); }
};

namespace GuardedCommandLine {

// One word of a command line as the shell will see it once quotes are removed.
struct Word {
    QString text;
    // No part of it is open to expansion (parameters, globs, braces, "~" or "="
    // at its start): the shell passes exactly `text`.
    bool isLiteral = true;
};

// The words of a line without control syntax, quotes ('…', "…") and backslashes
// removed. Nothing for a line whose quotes do not close.
std::optional<QList<Word>> words(const QString& line);

// The judgement above for `command`, run in `workingDirectory` (absolute) with
// `searchPath` (":"-separated) as the shell's PATH.
GuardedProgram judge(const QString& command, const QString& searchPath, const QString& workingDirectory);

// `line`, a coverable line, with its first word replaced by `program` (an absolute
// path) in single quotes, so the shell starts that file whatever its search path
// or a function could otherwise make of the word. The rest stays as written.
QString withProgram(const QString& line, const QString& program);

} // namespace GuardedCommandLine

} // namespace tolva
