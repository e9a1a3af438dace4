#include "tools/exec/shell_environment.h"

#include "core/standardized_path.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <array>

namespace tolva::ShellEnvironment {

namespace {

QString trimmedOfSpacesAndTabs(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (begin < end && blank(text.at(begin))) {
        ++begin;
    }
    while (end > begin && blank(text.at(end - 1))) {
        --end;
    }
    return text.mid(begin, end - begin);
}

} // namespace

QProcessEnvironment filteredForSystemRun(const QProcessEnvironment& environment) {
    static const std::array<QString, 6> loaderPrefixes{
        QStringLiteral("DYLD_"), QStringLiteral("LD_"),  QStringLiteral("NODE_OPTIONS"),
        QStringLiteral("PYTHON"), QStringLiteral("PERL"), QStringLiteral("RUBYOPT"),
    };
    QProcessEnvironment filtered;
    const QStringList keys = environment.keys();
    for (const QString& key : keys) {
        const bool dropped = key == u"PATH" || std::ranges::any_of(loaderPrefixes, [&key](const QString& prefix) {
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
    if (path.startsWith(u"~/")) {
        return QDir::homePath() + path.mid(1);
    }
    return path;
}

QString resolveExecutablePath(const QString& command, const QString& searchPath) {
    const QString trimmed = trimmedOfSpacesAndTabs(command);
    const QStringList words = trimmed.split(u' ', Qt::SkipEmptyParts);
    if (words.isEmpty()) {
        return trimmed;
    }
    const QString& word = words.front();
    if (word.contains(u'/')) {
        return expandingTilde(word);
    }
    const QStringList folders = searchPath.split(u':', Qt::SkipEmptyParts);
    for (const QString& folder : folders) {
        const QString candidate = trimmedOfSpacesAndTabs(folder) + u'/' + word;
        const QFileInfo info(candidate);
        if (info.exists() && !info.isDir()) {
            return standardizedPath(candidate);
        }
    }
    return word;
}

bool hasControlSyntax(const QString& command) {
    // Every substitution form ("$(", "=(", "<(", ">(") holds one of these.
    static const QString kControlCharacters = QStringLiteral(";&|`<>()\n\r");
    return std::ranges::any_of(command, [](QChar c) { return kControlCharacters.contains(c); });
}

} // namespace tolva::ShellEnvironment
