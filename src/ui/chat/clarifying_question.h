#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>

namespace tolva {

// One answer the user can pick with a click. Made fresh by every parse; never
// stored.
struct QuestionOption {
    QUuid id;
    // "A", "B", ... by position, whatever marker the text used.
    QString letter;
    // What a click sends.
    QString label;
    // Empty when the option line had no separator.
    QString description;

    bool operator==(const QuestionOption&) const = default;
};

struct ParsedQuestion {
    // The question line of a lettered question, or "Clarifying Questions" for a
    // numbered list of questions.
    QString questionText;
    QList<QuestionOption> options;

    bool operator==(const ParsedQuestion&) const = default;
};

// Recognises a reply that ends by asking the user to choose: a question line
// followed by lettered (or 1-4 numbered) options, or a short numbered list of
// questions. Pure functions; the lettered form is tried first, and it takes a
// numbered list when its later items look like options.
namespace QuestionParser {

inline const QString kNumberedQuestionsTitle = QStringLiteral("Clarifying Questions");

std::optional<ParsedQuestion> parse(const QString& text);
std::optional<ParsedQuestion> parseClassicQuestionOptions(const QString& text);
std::optional<ParsedQuestion> parseNumberedQuestions(const QString& text);
// At least two of the first four lines start with an option marker.
bool looksLikeOptions(const QStringList& lines);
// One option per non-empty line among the first four, lettered by position.
QList<QuestionOption> parseOptionLines(const QStringList& lines);

} // namespace QuestionParser

} // namespace tolva
