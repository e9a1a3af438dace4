#pragma once

// Reading the checkout's own C++ sources as text, for tests that check every
// string of a kind the code holds (the symbols it hands the icon map, the
// words it shows): comments dropped, string literals found where they are.

#include "support/fixtures.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

namespace tolva::test {

// A path under the checkout (src/ui, resources ...).
inline QString checkoutPath(const QString& relative) {
    return QDir::cleanPath(fixturesRoot() + QStringLiteral("/../../") + relative);
}

// The files under `folder` (a checkout path) whose names match `patterns`, in name order.
inline QStringList filesUnder(const QString& folder, const QStringList& patterns) {
    QStringList found;
    QDirIterator files(checkoutPath(folder), patterns, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        found.append(files.next());
    }
    found.sort();
    return found;
}

inline QString readText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// One string literal of a source: its text as written between the quotes
// (escapes left as they stand) and where its opening quote is.
struct SourceLiteral {
    QString text;
    qsizetype at = 0;
};

// `code` with its comments blanked out (same length, so positions hold) and
// the string literals it holds, in order; adjacent literals ("a" "b") are one.
struct ScannedSource {
    QString code;
    QList<SourceLiteral> literals;
};

inline ScannedSource scanSource(const QString& source) {
    ScannedSource scanned{source, {}};
    QString& code = scanned.code;
    qsizetype lastLiteralEnd = -1;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code[i];
        if (c == u'/' && i + 1 < code.size() && code[i + 1] == u'/') {
            while (i < code.size() && code[i] != u'\n') {
                code[i++] = u' ';
            }
            continue;
        }
        if (c == u'/' && i + 1 < code.size() && code[i + 1] == u'*') {
            while (i + 1 < code.size() && !(code[i] == u'*' && code[i + 1] == u'/')) {
                if (code[i] != u'\n') {
                    code[i] = u' ';
                }
                ++i;
            }
            if (i + 1 < code.size()) {
                code[i] = u' ';
                code[i + 1] = u' ';
                ++i;
            }
            continue;
        }
        if (c == u'\'') {
            // A character literal ('"' among them), or a digit separator.
            if (i > 0 && code[i - 1].isLetterOrNumber() && i + 1 < code.size() && code[i + 1].isDigit()) {
                continue;
            }
            ++i;
            while (i < code.size() && code[i] != u'\'') {
                i += code[i] == u'\\' ? 2 : 1;
            }
            continue;
        }
        if (c != u'"') {
            continue;
        }
        const qsizetype start = i;
        QString text;
        const bool raw = i > 0 && code[i - 1] == u'R';
        if (raw) {
            const qsizetype open = code.indexOf(u'(', i);
            const QString delimiter = u')' + code.mid(i + 1, open - i - 1) + u'"';
            const qsizetype close = code.indexOf(delimiter, open);
            text = code.mid(open + 1, close - open - 1);
            i = close + delimiter.size() - 1;
        } else {
            ++i;
            while (i < code.size() && code[i] != u'"') {
                if (code[i] == u'\\' && i + 1 < code.size()) {
                    text += code[i];
                    ++i;
                }
                text += code[i++];
            }
        }
        // Only blanks (and a literal's prefix or suffix) between two literals: one string.
        const QString between =
            lastLiteralEnd < 0 ? QString() : code.mid(lastLiteralEnd, start - lastLiteralEnd);
        static const QRegularExpression adjacent(QStringLiteral(R"(^\s*(u8|u|U|L)?$)"));
        if (!scanned.literals.isEmpty() && lastLiteralEnd >= 0 && adjacent.match(between).hasMatch()) {
            scanned.literals.last().text += text;
        } else {
            scanned.literals.append({text, start});
        }
        lastLiteralEnd = i + 1;
    }
    return scanned;
}

} // namespace tolva::test
