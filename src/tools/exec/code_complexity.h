#pragma once

#include <QString>
#include <QStringView>

namespace tolva {

// Line counts and an approximate cyclomatic complexity of one source text, by
// plain case-sensitive substring tests on its lines: nothing parses the language,
// so the numbers are the same for every language and never fail.
struct CodeComplexity {
    qsizetype total = 0;
    qsizetype blank = 0;
    qsizetype comment = 0;
    qsizetype code = 0;
    qsizetype functions = 0;
    // 1, plus one per decision marker ("if ", "&&" ...) on each line, each marker
    // counted at most once per line.
    qsizetype complexity = 1;

    // Lines are the pieces between line feeds (a final line feed leaves an empty
    // last line; a carriage return stays part of its line).
    static CodeComplexity measure(QStringView text);
    // "Low", "Moderate", "High" or "Very High".
    static QString rating(qsizetype complexity);
    // The report the tool answers, for the file at `path`.
    QString report(const QString& path) const;
};

} // namespace tolva
