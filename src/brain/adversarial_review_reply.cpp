/*
 * Turns a model's reply into findings in up to two tries: the text without its fence, then the
 * span between its outermost square brackets. Both tries use the same strict array check, and each
 * object then passes through parseSingleFinding. No state is kept, and a failure looks the same to
 * the caller as an empty array.
 */
#include "brain/adversarial_review_reply.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>
#include <algorithm>

namespace tolva::AdversarialReviewReply {

namespace {

// A member that is missing, null or of another type, such as a number for lineRange, counts as
// absent.
std::optional<QString> textMember(const QJsonObject& object, const QString& key) {
    const QJsonValue value = object.value(key);
    return value.isString() ? std::optional(value.toString()) : std::nullopt;
}

// The reply inside its fence: the first and the last line dropped, the last
// whether or not it closes the fence.
QString unfenced(const QString& trimmed) {
    if (!trimmed.startsWith(QStringLiteral("```"))) {
        return trimmed;
    }
    const QStringList lines = trimmed.split(u'\n');
    // A fenced reply of one or two lines has nothing between its fence lines and gives an empty
    // text.
    return lines.size() > 2 ? lines.mid(1, lines.size() - 2).join(u'\n') : QString();
}

// The findings of a text that is a JSON array of objects alone; none otherwise.
std::optional<QList<ReviewFinding>> findingsOfArray(const QString& text) {
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (!document.isArray()) {
        return std::nullopt;
    }
    const QJsonArray array = document.array();
    // One element that is not an object rejects the whole array, whereas an object lacking its
    // title or description is only left out below.
    if (!std::all_of(array.begin(), array.end(), [](const QJsonValue& v) { return v.isObject(); })) {
        return std::nullopt;
    }
    QList<ReviewFinding> findings;
    for (const QJsonValue& element : array) {
        if (auto finding = parseSingleFinding(element.toObject())) {
            findings.append(*std::move(finding));
        }
    }
    return findings;
}

} // namespace

QList<ReviewFinding> parseFindings(const QString& reply) {
    const QString text = unfenced(reply.trimmed());
    if (auto findings = findingsOfArray(text)) {
        return *std::move(findings);
    }
    // Reached for a reply such as "Result: [...] Done.", or a fenced one with prose after it,
    // where dropping the last line leaves the closing fence in the text.
    const qsizetype open = text.indexOf(u'[');
    const qsizetype close = text.lastIndexOf(u']');
    if (open < 0 || close < open) {
        return {};
    }
    return findingsOfArray(text.sliced(open, close - open + 1)).value_or(QList<ReviewFinding>());
}

std::optional<ReviewFinding> parseSingleFinding(const QJsonObject& object) {
    const std::optional<QString> title = textMember(object, QStringLiteral("title"));
    const std::optional<QString> description = textMember(object, QStringLiteral("description"));
    if (!title || !description) {
        return std::nullopt;
    }
    // Severity is lower-cased before the lookup, so "Critical" is accepted; category is looked up
    // as written.
    const QString severity =
        textMember(object, QStringLiteral("severity")).value_or(QStringLiteral("warning"));
    const QString category = textMember(object, QStringLiteral("category")).value_or(QStringLiteral("Bug"));
    return ReviewFinding{
        QUuid::createUuid(),
        fromRaw<FindingSeverity>(severity.toLower()).value_or(FindingSeverity::warning),
        fromRaw<FindingCategory>(category).value_or(FindingCategory::bug),
        *title,
        *description,
        textMember(object, QStringLiteral("filePath")),
        textMember(object, QStringLiteral("lineRange")),
        textMember(object, QStringLiteral("suggestedFix")),
    };
}

} // namespace tolva::AdversarialReviewReply
