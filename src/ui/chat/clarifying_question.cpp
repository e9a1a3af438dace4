#include "ui/chat/clarifying_question.h"

#include <QRegularExpression>
#include <algorithm>
#include <array>

namespace tolva::QuestionParser {

namespace {

constexpr qsizetype kInspectedOptionLines = 4;
constexpr qsizetype kMinimumOptions = 2;
constexpr qsizetype kMaximumNumberedQuestions = 6;

QRegularExpression pattern(const char* source) {
    return QRegularExpression(QString::fromUtf8(source), QRegularExpression::UseUnicodePropertiesOption);
}

// Spaces and tabs only: a line break is never trimmed.
bool isLineSpace(QChar c) {
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

QString trimmedLine(QStringView line) {
    qsizetype start = 0;
    qsizetype end = line.size();
    while (start < end && isLineSpace(line[start])) {
        ++start;
    }
    while (end > start && isLineSpace(line[end - 1])) {
        --end;
    }
    return line.sliced(start, end - start).toString();
}

QString trimmedAsterisks(const QString& text) {
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && text[start] == u'*') {
        ++start;
    }
    while (end > start && text[end - 1] == u'*') {
        --end;
    }
    return text.sliced(start, end - start);
}

QStringList trimmedLines(const QString& text) {
    QStringList lines;
    for (const QStringView line : QStringView(text).split(u'\n')) {
        lines.append(trimmedLine(line));
    }
    return lines;
}

QString letterAt(qsizetype position) {
    return QString(QChar(u'A' + static_cast<char16_t>(position)));
}

bool matches(const QRegularExpression& expression, const QString& text) {
    return expression.match(text).hasMatch();
}

// A line without the bullet it may start with.
QString withoutBullet(const QString& line) {
    static const QRegularExpression bullet = pattern(R"(^[-*]\s+)");
    QString cleaned = line;
    cleaned.remove(bullet);
    return trimmedLine(cleaned);
}

// Markers models write beside "A." and "1)": a letter in parentheses, "(A)",
// and a bold letter with its delimiter inside or outside the bold, "**A**:",
// "**A.**", "**A)**", "**(A)**". Matched after any bullet.
const QRegularExpression& letterMarker() {
    static const QRegularExpression marker =
        pattern(R"(^(?:\([A-Da-d]\)|\*\*(?:[A-Da-d][\.\):]?|\([A-Da-d]\))\*\*[\.\):]?)\s*)");
    return marker;
}

// "A) x" after a bullet, and the markers above.
bool startsWithLetterMarker(const QString& line) {
    static const QRegularExpression plain = pattern(R"(^[A-Da-d][\.\)]\s+)");
    const QString cleaned = withoutBullet(line);
    const QRegularExpressionMatch marker = letterMarker().match(cleaned);
    return matches(plain, cleaned) || (marker.hasMatch() && marker.capturedLength() < cleaned.size());
}

} // namespace

std::optional<ParsedQuestion> parse(const QString& text) {
    // Both forms ask on a line with a question mark; a long answer without one
    // is passed over at the speed of a scan instead of being cut into lines.
    if (!text.contains(u'?')) {
        return std::nullopt;
    }
    if (auto classic = parseClassicQuestionOptions(text)) {
        return classic;
    }
    return parseNumberedQuestions(text);
}

bool looksLikeOptions(const QStringList& lines) {
    static const std::array markers = {
        pattern(R"(^[A-Da-d][\.\)]\s+)"),
        pattern(R"(^[1-4][\.\)]\s+)"),
        pattern(R"(^-\s+\*\*[A-Da-d])"),
        pattern(R"(^\*\*[A-Da-d][\.\)])"),
    };
    const qsizetype inspected = std::min(lines.size(), kInspectedOptionLines);
    qsizetype counted = 0;
    for (qsizetype i = 0; i < inspected; ++i) {
        if (std::ranges::any_of(markers, [&](const auto& marker) { return matches(marker, lines[i]); }) ||
            startsWithLetterMarker(lines[i])) {
            ++counted;
        }
    }
    return counted >= kMinimumOptions;
}

QList<QuestionOption> parseOptionLines(const QStringList& lines) {
    // The label is as short as possible, so the first separator on the line
    // splits it from the description.
    static const QRegularExpression option =
        pattern("^(?:[A-Da-d1-4][\\.\\)]\\s*\\*{0,2})(.+?)(?:\\*{0,2}\\s*[-\u2013\u2014:]\\s*(.+))?$");
    static const QRegularExpression labelAndDescription =
        pattern("^(.+?)(?:\\*{0,2}\\s*[-\u2013\u2014:]\\s*(.+))?$");

    QList<QuestionOption> options;
    const qsizetype inspected = std::min(lines.size(), kInspectedOptionLines);
    for (qsizetype position = 0; position < inspected; ++position) {
        const QString cleaned = withoutBullet(lines[position]);
        if (cleaned.isEmpty()) {
            continue;
        }
        QuestionOption parsed{.id = QUuid::createUuid(), .letter = letterAt(position)};
        const QRegularExpressionMatch marker = letterMarker().match(cleaned);
        const QRegularExpressionMatch match =
            marker.hasMatch() && marker.capturedLength() < cleaned.size()
                ? labelAndDescription.match(cleaned.sliced(marker.capturedLength()))
                : option.match(cleaned);
        if (match.hasMatch()) {
            parsed.label = trimmedAsterisks(match.captured(1));
            parsed.description = match.hasCaptured(2) ? trimmedAsterisks(match.captured(2)) : QString();
        } else {
            // A bold marker ("**A.") is not at the very start: the whole line
            // stands as the label, marker and all.
            parsed.label = cleaned;
        }
        options.append(parsed);
    }
    return options;
}

std::optional<ParsedQuestion> parseClassicQuestionOptions(const QString& text) {
    const QStringList lines = trimmedLines(text);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString& candidate = lines[i];
        if (candidate.isEmpty() || !candidate.contains(u'?')) {
            continue;
        }
        QStringList following;
        for (qsizetype j = i + 1; j < lines.size(); ++j) {
            if (!lines[j].isEmpty()) {
                following.append(lines[j]);
            }
        }
        if (following.size() < kMinimumOptions || !looksLikeOptions(following)) {
            continue;
        }
        // The first candidate with option lines after it decides: too few
        // options then means no question at all.
        QList<QuestionOption> options = parseOptionLines(following);
        if (options.size() < kMinimumOptions) {
            return std::nullopt;
        }
        return ParsedQuestion{.questionText = candidate, .options = std::move(options)};
    }
    return std::nullopt;
}

std::optional<ParsedQuestion> parseNumberedQuestions(const QString& text) {
    static const QRegularExpression numbered = pattern(R"(^(\d+)[\.\)]\s+\*{0,2}(.+?\?)\*{0,2}\s*$)");
    QList<QuestionOption> options;
    for (const QString& line : trimmedLines(text)) {
        const QRegularExpressionMatch match = numbered.match(line);
        if (!match.hasMatch()) {
            continue;
        }
        QString label = match.captured(2);
        label.remove(QStringLiteral("**"));
        options.append({.id = QUuid::createUuid(),
                        .letter = letterAt(options.size()),
                        .label = trimmedLine(label),
                        .description = QString()});
    }
    if (options.size() < kMinimumOptions) {
        return std::nullopt;
    }
    if (options.size() > kMaximumNumberedQuestions) {
        options.resize(kMaximumNumberedQuestions);
    }
    return ParsedQuestion{.questionText = kNumberedQuestionsTitle, .options = std::move(options)};
}

} // namespace tolva::QuestionParser
