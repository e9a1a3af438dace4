#include "tools/exec/guarded_command_line.h"

#include "tools/exec/shell_environment.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <algorithm>
#include <initializer_list>

namespace tolva::GuardedCommandLine {

namespace {

using Words = QList<Word>;

bool isOneOf(QStringView text, std::initializer_list<QStringView> list) {
    return std::ranges::find(list, text) != list.end();
}

// First words the shell takes as its own and that run, or change how it runs, the
// words after them: the file of that name on the path is not what runs.
bool isCommandRunningShellWord(QStringView word) {
    return isOneOf(word, {u"-",      u"builtin", u"command",  u"exec", u"noglob",  u"nocorrect",
                          u"time",   u"eval",    u"source",   u".",    u"trap",    u"coproc",
                          u"repeat", u"while",   u"until",    u"for",  u"foreach", u"if",
                          u"case",   u"select",  u"function", u"{",    u"!",       u"[[",
                          u"sched",  u"zpty",    u"fc",       u"r",    u"emulate"});
}

// Programs whose job is to start the command given in their operands (or, for
// the multi-call binaries, any program at all).
bool isLauncher(QStringView name) {
    return isOneOf(name, {u"env",      u"xargs",   u"nice",      u"ionice",      u"timeout",  u"nohup",
                          u"stdbuf",   u"setsid",  u"chrt",      u"taskset",     u"flock",    u"time",
                          u"watch",    u"sudo",    u"doas",      u"su",          u"runuser",  u"pkexec",
                          u"chroot",   u"unshare", u"nsenter",   u"strace",      u"ltrace",   u"valgrind",
                          u"gdb",      u"busybox", u"coreutils", u"systemd-run", u"script",   u"unbuffer",
                          u"firejail", u"bwrap",   u"prlimit",   u"numactl",     u"parallel", u"entr"});
}

// Git's own commands (which no alias can stand for) that start no command given
// to them and do not write git's configuration.
bool isPlainGitCommand(QStringView name) {
    return isOneOf(name, {u"add",
                          u"am",
                          u"annotate",
                          u"apply",
                          u"archive",
                          u"blame",
                          u"branch",
                          u"bugreport",
                          u"bundle",
                          u"cat-file",
                          u"check-attr",
                          u"check-ignore",
                          u"check-mailmap",
                          u"check-ref-format",
                          u"checkout",
                          u"checkout-index",
                          u"cherry",
                          u"cherry-pick",
                          u"clean",
                          u"clone",
                          u"column",
                          u"commit",
                          u"commit-graph",
                          u"commit-tree",
                          u"count-objects",
                          u"describe",
                          u"diff",
                          u"diff-files",
                          u"diff-index",
                          u"diff-tree",
                          u"fast-export",
                          u"fast-import",
                          u"fetch",
                          u"for-each-ref",
                          u"format-patch",
                          u"fsck",
                          u"gc",
                          u"grep",
                          u"hash-object",
                          u"index-pack",
                          u"init",
                          u"interpret-trailers",
                          u"log",
                          u"ls-files",
                          u"ls-remote",
                          u"ls-tree",
                          u"merge",
                          u"merge-base",
                          u"merge-file",
                          u"merge-tree",
                          u"mktag",
                          u"mktree",
                          u"mv",
                          u"name-rev",
                          u"notes",
                          u"pack-objects",
                          u"pack-refs",
                          u"patch-id",
                          u"prune",
                          u"prune-packed",
                          u"pull",
                          u"push",
                          u"range-diff",
                          u"read-tree",
                          u"rebase",
                          u"reflog",
                          u"remote",
                          u"repack",
                          u"replace",
                          u"request-pull",
                          u"rerere",
                          u"reset",
                          u"restore",
                          u"rev-list",
                          u"rev-parse",
                          u"revert",
                          u"rm",
                          u"shortlog",
                          u"show",
                          u"show-branch",
                          u"show-ref",
                          u"sparse-checkout",
                          u"stash",
                          u"status",
                          u"stripspace",
                          u"switch",
                          u"symbolic-ref",
                          u"tag",
                          u"unpack-objects",
                          u"update-index",
                          u"update-ref",
                          u"var",
                          u"verify-commit",
                          u"verify-pack",
                          u"verify-tag",
                          u"version",
                          u"whatchanged",
                          u"worktree"});
}

// Long options (or any abbreviation git accepts for them) that name a program to
// run or a file to write.
bool isCommandOrFileGitOption(QStringView word) {
    if (!word.startsWith(u"--") || word.size() == 2) {
        return false;
    }
    const qsizetype equals = word.indexOf(u'=');
    const QStringView name = word.sliced(2, (equals < 0 ? word.size() : equals) - 2);
    for (const QStringView option :
         {QStringView(u"upload-pack"), QStringView(u"receive-pack"), QStringView(u"exec"),
          QStringView(u"config"), QStringView(u"config-env"), QStringView(u"exec-path"),
          QStringView(u"output"), QStringView(u"output-directory"), QStringView(u"export-marks"),
          QStringView(u"open-files-in-pager"), QStringView(u"extcmd")}) {
        if (option.startsWith(name)) {
            return true;
        }
    }
    return false;
}

// Short options, alone or in a cluster, that take a program or configuration,
// or name a file or folder to write, for the given sub-command.
bool isCommandGitShortOption(QStringView word, QStringView command) {
    if (word.size() < 2 || word.front() != u'-' || word.at(1) == u'-') {
        return false;
    }
    const bool writesOutput = command == u"bugreport" || command == u"format-patch" || command == u"archive";
    const QStringView letters = command == u"clone"       ? QStringView(u"cu")
                                : command == u"ls-remote" ? QStringView(u"u")
                                : command == u"rebase"    ? QStringView(u"x")
                                : command == u"grep"      ? QStringView(u"O")
                                : writesOutput            ? QStringView(u"o")
                                                          : QStringView();
    return std::ranges::any_of(word.sliced(1), [&](QChar c) { return letters.contains(c); });
}

// Whether git's arguments keep to its own commands with nothing to run or write
// beyond them.
bool gitArgumentsArePlain(const Words& arguments) {
    qsizetype i = 0;
    // Options of git itself, before the sub-command.
    while (i < arguments.size() && arguments[i].text.startsWith(u'-')) {
        const QString& option = arguments[i].text;
        if (isOneOf(option, {u"-C", u"--git-dir", u"--work-tree", u"--namespace"})) {
            i += 2;
            continue;
        }
        const bool plain =
            isOneOf(option, {u"-p", u"--paginate", u"-P", u"--no-pager", u"--bare", u"--no-replace-objects",
                             u"--literal-pathspecs", u"--glob-pathspecs", u"--noglob-pathspecs",
                             u"--icase-pathspecs", u"--no-optional-locks", u"--version", u"-v", u"--help",
                             u"-h", u"--html-path", u"--man-path", u"--info-path"}) ||
            option.startsWith(u"--git-dir=") || option.startsWith(u"--work-tree=") ||
            option.startsWith(u"--namespace=");
        if (!plain) {
            // -c, --config-env, --exec-path and whatever this list does not know.
            return false;
        }
        ++i;
    }
    if (i >= arguments.size()) {
        return true;
    }
    const QString& command = arguments[i].text;
    if (!isPlainGitCommand(command)) {
        return false;
    }
    return std::none_of(arguments.begin() + i + 1, arguments.end(), [&](const Word& word) {
        return isCommandOrFileGitOption(word.text) || isCommandGitShortOption(word.text, command);
    });
}

bool findArgumentsArePlain(const Words& arguments) {
    return std::none_of(arguments.begin(), arguments.end(), [](const Word& word) {
        return isOneOf(word.text, {u"-exec", u"-execdir", u"-ok", u"-okdir", u"-delete", u"-fprint",
                                   u"-fprint0", u"-fprintf", u"-fls"});
    });
}

bool ripgrepArgumentsArePlain(const Words& arguments) {
    return std::none_of(arguments.begin(), arguments.end(), [](const Word& word) {
        return word.text == u"--pre" || word.text.startsWith(u"--pre=");
    });
}

bool fileArgumentsArePlain(const Words& arguments) {
    return std::none_of(arguments.begin(), arguments.end(), [](const Word& word) {
        const QString& text = word.text;
        // -C alone or in a cluster of short options, and any abbreviation of --compile.
        const bool shortCompile = text.startsWith(u'-') && !text.startsWith(u"--") && text.contains(u'C');
        const bool longCompile = text.size() > 2 && QStringView(u"--compile").startsWith(text);
        return shortCompile || longCompile;
    });
}

// Whether a program known by these names, given these arguments, runs nothing
// beyond itself and writes nothing its options name.
bool argumentsArePlain(const QStringList& names, const Words& arguments) {
    const auto named = [&names](QStringView name) { return names.contains(name); };
    const bool analysed = named(u"git") || named(u"find") || named(u"rg") || named(u"file");
    if (!analysed) {
        return true;
    }
    // A glob, a brace or a parameter could become any word, one of the options
    // above included (a file named "--pre=./p" matches "*").
    if (!std::ranges::all_of(arguments, &Word::isLiteral)) {
        return false;
    }
    return (!named(u"git") || gitArgumentsArePlain(arguments)) &&
           (!named(u"find") || findArgumentsArePlain(arguments)) &&
           (!named(u"rg") || ripgrepArgumentsArePlain(arguments)) &&
           (!named(u"file") || fileArgumentsArePlain(arguments));
}

bool isExecutableFile(const QFileInfo& info) {
    return info.exists() && !info.isDir() && info.isExecutable();
}

// Where the shell finds the program `word`: from the folder for a word with "/",
// else in the first folder of the search path that holds an executable file of
// that name. Relative folders of the search path are passed over, as they would
// make the answer depend on where the line runs.
std::optional<QString> locateProgram(const QString& word, const QString& searchPath, const QString& folder) {
    if (word.contains(u'/')) {
        const QString expanded = ShellEnvironment::expandingTilde(word);
        const QString path = QDir::cleanPath(expanded.startsWith(u'/') ? expanded : folder + u'/' + expanded);
        return isExecutableFile(QFileInfo(path)) ? std::optional(path) : std::nullopt;
    }
    const QStringList folders = searchPath.split(u':', Qt::SkipEmptyParts);
    for (const QString& entry : folders) {
        const QString candidateFolder = entry.trimmed();
        if (!candidateFolder.startsWith(u'/')) {
            continue;
        }
        const QString path = QDir::cleanPath(candidateFolder + u'/' + word);
        if (isExecutableFile(QFileInfo(path))) {
            return path;
        }
    }
    return std::nullopt;
}

// A leading "~" the shell would expand to something other than the home folder.
bool hasForeignTilde(const QString& word) {
    return word.startsWith(u'~') && word != u'~' && !word.startsWith(u"~/");
}

// "NAME=value" (or "NAME+=value", "NAME[i]=value") first is a variable for the
// word after it, which is then what runs.
bool isAssignment(const QString& word) {
    const qsizetype equals = word.indexOf(u'=');
    if (equals <= 0) {
        return false;
    }
    QStringView name = QStringView(word).first(equals);
    if (name.endsWith(u'+')) {
        name.chop(1);
    }
    if (const qsizetype bracket = name.indexOf(u'['); bracket >= 0 && name.endsWith(u']')) {
        name = name.first(bracket);
    }
    const auto identifierCharacter = [](QChar c) {
        return c == u'_' || (c.unicode() < 0x80 && c.isLetterOrNumber());
    };
    return !name.isEmpty() && !name.front().isDigit() && std::ranges::all_of(name, identifierCharacter);
}

} // namespace

std::optional<QList<Word>> words(const QString& line) {
    Words result;
    Word current;
    bool inWord = false;
    const auto finish = [&] {
        if (inWord) {
            result.append(std::move(current));
        }
        current = Word();
        inWord = false;
    };
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (c == u' ' || c == u'\t') {
            finish();
            continue;
        }
        const bool atStart = !inWord;
        inWord = true;
        switch (c.unicode()) {
        case u'\\':
            if (i + 1 < line.size()) {
                current.text += line.at(++i);
            } else {
                current.text += c;
            }
            break;
        case u'\'': {
            const qsizetype end = line.indexOf(u'\'', i + 1);
            if (end < 0) {
                return std::nullopt;
            }
            current.text += line.mid(i + 1, end - i - 1);
            i = end;
            break;
        }
        case u'"': {
            qsizetype j = i + 1;
            for (; j < line.size() && line.at(j) != u'"'; ++j) {
                if (line.at(j) == u'\\' && j + 1 < line.size() &&
                    QStringView(u"$`\"\\").contains(line.at(j + 1))) {
                    current.text += line.at(++j);
                    continue;
                }
                if (line.at(j) == u'$') {
                    current.isLiteral = false;
                }
                current.text += line.at(j);
            }
            if (j >= line.size()) {
                return std::nullopt;
            }
            i = j;
            break;
        }
        case u'$':
            current.isLiteral = false;
            current.text += c;
            // $'…' is quoted text of its own: its quotes must not open another.
            if (i + 1 < line.size() && line.at(i + 1) == u'\'') {
                qsizetype j = i + 2;
                for (; j < line.size() && line.at(j) != u'\''; ++j) {
                    if (line.at(j) == u'\\') {
                        ++j;
                    }
                }
                if (j >= line.size()) {
                    return std::nullopt;
                }
                current.text += line.mid(i + 1, j - i);
                i = j;
            }
            break;
        case u'#':
            // A comment runs to the end of the line; the shell passes none of it.
            if (atStart) {
                inWord = false;
                return result;
            }
            current.text += c;
            break;
        case u'*':
        case u'?':
        case u'[':
        case u']':
        case u'{':
        case u'}':
            current.isLiteral = false;
            current.text += c;
            break;
        case u'=':
            // "=name" expands to the path of the program name.
            if (atStart) {
                current.isLiteral = false;
            }
            current.text += c;
            break;
        default:
            current.text += c;
        }
    }
    finish();
    return result;
}

GuardedProgram judge(const QString& command, const QString& searchPath, const QString& workingDirectory) {
    const std::optional<Words> parsed =
        ShellEnvironment::hasControlSyntax(command) ? std::nullopt : words(command);
    // Without the shell's reading the first word is what comes before a space.
    const QString word = parsed ? (parsed->isEmpty() ? QString() : parsed->front().text)
                                : command.trimmed().section(u' ', 0, 0, QString::SectionSkipEmpty);

    GuardedProgram program;
    const std::optional<QString> located = locateProgram(word, searchPath, workingDirectory);
    const QString canonical = located ? QFileInfo(*located).canonicalFilePath() : QString();
    program.resolvedPath = canonical.isEmpty() ? ShellEnvironment::expandingTilde(word) : canonical;
    if (!parsed || parsed->isEmpty() || canonical.isEmpty()) {
        return program;
    }
    const Word& first = parsed->front();
    if (!first.isLiteral || hasForeignTilde(first.text) || isAssignment(first.text) ||
        isCommandRunningShellWord(first.text)) {
        return program;
    }
    // A multi-call program acts as the name it is called by, so both names count.
    const QStringList names{QFileInfo(first.text).fileName(), QFileInfo(canonical).fileName()};
    if (std::ranges::any_of(names, isLauncher) || !argumentsArePlain(names, parsed->sliced(1))) {
        return program;
    }
    program.coveredPath = located;
    program.canonicalPath = canonical;
    return program;
}

QString withProgram(const QString& line, const QString& program) {
    qsizetype start = 0;
    while (start < line.size() && (line.at(start) == u' ' || line.at(start) == u'\t')) {
        ++start;
    }
    // The first word ends at the first blank outside quotes; words() has read the
    // line already, so its quotes close.
    qsizetype end = start;
    while (end < line.size() && line.at(end) != u' ' && line.at(end) != u'\t') {
        const QChar c = line.at(end);
        if (c == u'\\') {
            end += 2;
        } else if (c == u'\'') {
            const qsizetype close = line.indexOf(u'\'', end + 1);
            end = close < 0 ? line.size() : close + 1;
        } else if (c == u'"') {
            qsizetype j = end + 1;
            while (j < line.size() && line.at(j) != u'"') {
                j += line.at(j) == u'\\' ? 2 : 1;
            }
            end = std::min(j + 1, line.size());
        } else {
            ++end;
        }
    }
    QString quoted = program;
    quoted.replace(u'\'', QStringLiteral("'\\''"));
    return line.left(start) + u'\'' + quoted + u'\'' + line.mid(std::min(end, line.size()));
}

} // namespace tolva::GuardedCommandLine
