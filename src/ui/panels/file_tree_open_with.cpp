/*
 * Turns a desktop entry's Exec line into a program with arguments and starts it for one path.
 * command() locates the entry, gets the line from execLine(), cuts it into words with splitExec()
 * and puts the path where a field code stands; open() runs the result. A step that finds nothing
 * passes on an empty value, which ends as nullopt and then as false.
 */
#include "ui/panels/file_tree_open_with.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTextStream>
#include <QUrl>

namespace tolva::FileTreeOpenWith {

namespace {

// The Exec key's words: quoting with double quotes and backslash escapes.
QStringList splitExec(const QString& exec) {
    QStringList words;
    QString word;
    bool quoted = false;
    // Kept apart from `word` being empty, so that a quoted empty string still yields an argument.
    // For example, app "my file" %f gives the three words app, my file and %f.
    bool inWord = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        if (quoted) {
            if (c == u'\\' && i + 1 < exec.size()) {
                word += exec[++i];
            } else if (c == u'"') {
                quoted = false;
            } else {
                word += c;
            }
        } else if (c == u'"') {
            quoted = true;
            inWord = true;
        } else if (c.isSpace()) {
            if (inWord) {
                words.append(std::exchange(word, {}));
                inWord = false;
            }
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) {
        words.append(word);
    }
    return words;
}

QString execLine(const QString& entryPath) {
    QFile file(entryPath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return {};
    }
    QTextStream in(&file);
    bool inEntry = false;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.startsWith(u'[')) {
            // Other groups, such as those of desktop actions, can have Exec keys of their own;
            // their headers switch this off again.
            inEntry = line == u"[Desktop Entry]";
        } else if (inEntry && line.startsWith(u"Exec=")) {
            return line.mid(5);
        }
    }
    return {};
}

} // namespace

std::optional<QStringList> command(const QString& desktopFile, const QString& path) {
    const QString entry = QStandardPaths::locate(QStandardPaths::ApplicationsLocation, desktopFile);
    if (entry.isEmpty()) {
        return std::nullopt;
    }
    QStringList words = splitExec(execLine(entry));
    if (words.isEmpty()) {
        return std::nullopt;
    }
    // The file goes as one argument of its own, never through a shell.
    QStringList made;
    bool placed = false;
    for (const QString& word : words) {
        if (word == u"%f" || word == u"%F") {
            made.append(path);
            placed = true;
        } else if (word == u"%u" || word == u"%U") {
            made.append(QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded));
            placed = true;
        } else if (word.size() == 2 && word[0] == u'%') {
            continue; // %i, %c, %k and the deprecated codes
        } else {
            QString literal = word;
            made.append(literal.replace(QStringLiteral("%%"), QStringLiteral("%")));
        }
    }
    // An Exec line without a field code for the file still gets the path, as its last argument.
    // This also keeps the list from being empty, which open() relies on when it takes front().
    if (!placed) {
        made.append(path);
    }
    return made;
}

bool open(const QString& desktopFile, const QString& path) {
    const std::optional<QStringList> run = command(desktopFile, path);
    if (!run) {
        return false;
    }
    return QProcess::startDetached(run->front(), run->mid(1));
}

} // namespace tolva::FileTreeOpenWith
