/*
 * Builds the environment and search path a guarded shell starts with, and looks for control
 * characters in a command line. forGuardedShell ties the environment functions together: the
 * filter drops PATH and the loader variables, then a rebuilt PATH is put back. Each function
 * returns a new value and leaves its arguments alone, so callers may use them in whatever order
 * they like.
 */
#include "tools/exec/shell_environment.h"

#include <QDir>
#include <QStringList>
#include <algorithm>
#include <array>

namespace tolva::ShellEnvironment {

QProcessEnvironment filteredForSystemRun(const QProcessEnvironment& environment) {
    static const std::array<QString, 6> loaderPrefixes{
        QStringLiteral("DYLD_"),  QStringLiteral("LD_"),  QStringLiteral("NODE_OPTIONS"),
        QStringLiteral("PYTHON"), QStringLiteral("PERL"), QStringLiteral("RUBYOPT"),
    };
    QProcessEnvironment filtered;
    const QStringList keys = environment.keys();
    for (const QString& key : keys) {
        // PATH is matched as a whole name and the rest as prefixes, so "LD_PRELOAD" and
        // "PYTHONPATH" go while "MANPATH" stays.
        const bool dropped =
            key == u"PATH" || std::ranges::any_of(loaderPrefixes, [&key](const QString& prefix) {
                return key.startsWith(prefix, Qt::CaseSensitive);
            });
        if (!dropped) {
            filtered.insert(key, environment.value(key));
        }
    }
    return filtered;
}

QString expandingTilde(const QString& path) {
    if (path == u"~") {
        return QDir::homePath();
    }
    // With home "/home/u", "~/a" becomes "/home/u/a", as mid(1) keeps the slash; "~bob/a" comes
    // back unchanged.
    if (path.startsWith(u"~/")) {
        return QDir::homePath() + path.mid(1);
    }
    return path;
}

QString searchPath(const QProcessEnvironment& environment) {
    QStringList folders;
    const QStringList entries = environment.value(QStringLiteral("PATH")).split(u':', Qt::SkipEmptyParts);
    for (const QString& entry : entries) {
        // "/usr/bin:.:bin:/bin" becomes "/usr/bin:/bin".
        if (entry.startsWith(u'/')) {
            folders.append(entry);
        }
    }
    return folders.isEmpty() ? QString::fromLatin1(kFallbackSearchPath) : folders.join(u':');
}

QProcessEnvironment forGuardedShell(const QProcessEnvironment& environment) {
    QProcessEnvironment shell = filteredForSystemRun(environment);
    // Read from the unfiltered environment: `shell` has lost its PATH and would always give the
    // fallback.
    shell.insert(QStringLiteral("PATH"), searchPath(environment));
    return shell;
}

bool hasControlSyntax(const QString& command) {
    // Every substitution form ("$(", "=(", "<(", ">(") holds one of these.
    static const QString kControlCharacters = QStringLiteral(";&|`<>()\n\r");
    return std::ranges::any_of(command, [](QChar c) { return kControlCharacters.contains(c); });
}

} // namespace tolva::ShellEnvironment
