#include "tools/gate/repository_making.h"

#include "tools/exec/guarded_command_line.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <optional>

namespace tolva::RepositoryMaking {

namespace {

using Word = GuardedCommandLine::Word;

// The line's commands: its text between the control operators that end one
// (";", "&", "|", a line end) outside quotes and escapes.
QStringList commands(const QString& line) {
    QStringList pieces;
    QString piece;
    QChar quote;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (quote.isNull() && QStringView(u";&|\n\r").contains(c)) {
            pieces.append(piece);
            piece.clear();
            continue;
        }
        piece += c;
        if (c == u'\\' && quote != u'\'' && i + 1 < line.size()) {
            piece += line.at(++i);
        } else if (quote.isNull() && (c == u'\'' || c == u'"')) {
            quote = c;
        } else if (c == quote) {
            quote = QChar();
        }
    }
    pieces.append(piece);
    return pieces;
}

// The command's words without its redirections ("2>/dev/null", "> log").
QList<Word> withoutRedirections(const QList<Word>& words) {
    static const QRegularExpression redirection(QStringLiteral("^[0-9]*(>>|>&|<&|&>|>|<)(.*)$"));
    QList<Word> kept;
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QRegularExpressionMatch match = redirection.match(words.at(i).text);
        if (!match.hasMatch()) {
            kept.append(words.at(i));
        } else if (match.captured(2).isEmpty()) {
            ++i; // its target is the next word
        }
    }
    return kept;
}

bool isGit(const Word& word) {
    return word.isLiteral && (word.text == u"git" || word.text.endsWith(u"/git"));
}

// init's options that take the next word as their value.
bool takesValue(const QString& option) {
    static const QStringList options{QStringLiteral("-b"),
                                     QStringLiteral("--initial-branch"),
                                     QStringLiteral("--template"),
                                     QStringLiteral("--separate-git-dir"),
                                     QStringLiteral("--object-format"),
                                     QStringLiteral("--ref-format")};
    return options.contains(option);
}

// The folder `words` (one command) inits a repository in, run in `folder`.
std::optional<QString> initFolder(const QList<Word>& words, const QString& folder) {
    if (words.isEmpty() || !isGit(words.first())) {
        return std::nullopt;
    }
    QDir at(folder);
    qsizetype i = 1;
    // git's own options before the command: -C moves it, -c and the like
    // change nothing of where; one that names another git folder or work tree
    // is no plain init.
    for (; i < words.size() && words.at(i).text.startsWith(u'-'); ++i) {
        const Word& option = words.at(i);
        if (option.text == u"-C" && i + 1 < words.size() && words.at(i + 1).isLiteral) {
            at.setPath(at.absoluteFilePath(words.at(++i).text));
        } else if (option.text == u"-c" && i + 1 < words.size()) {
            ++i;
        } else if (!option.isLiteral || option.text == u"-C" || option.text.startsWith(u"--git-dir") ||
                   option.text.startsWith(u"--work-tree")) {
            return std::nullopt;
        }
    }
    if (i >= words.size() || words.at(i).text != u"init" || !words.at(i).isLiteral) {
        return std::nullopt;
    }
    std::optional<QString> named;
    for (++i; i < words.size(); ++i) {
        const Word& word = words.at(i);
        if (!word.isLiteral) {
            return std::nullopt;
        }
        if (word.text == u"--bare") {
            return std::nullopt;
        }
        if (word.text == u"--") {
            if (i + 1 < words.size() && !named) {
                named = words.at(i + 1).text;
            }
            break;
        }
        if (word.text.startsWith(u'-')) {
            if (takesValue(word.text)) {
                ++i;
            }
            continue;
        }
        if (!named) {
            named = word.text;
        }
    }
    return QDir::cleanPath(named ? at.absoluteFilePath(*named) : at.absolutePath());
}

} // namespace

QStringList initFolders(const QString& line, const QString& folder) {
    QStringList folders;
    for (const QString& command : commands(line)) {
        const std::optional<QList<Word>> words = GuardedCommandLine::words(command);
        if (!words) {
            continue;
        }
        if (const std::optional<QString> made = initFolder(withoutRedirections(*words), folder);
            made && !folders.contains(*made)) {
            folders.append(*made);
        }
    }
    return folders;
}

} // namespace tolva::RepositoryMaking
