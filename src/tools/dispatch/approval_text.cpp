#include "tools/dispatch/approval_text.h"

#include "core/graphemes.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

namespace tolva::ApprovalText {

namespace {

const QString kMask = QStringLiteral("•••");

// A key whose value is a secret itself.
bool isSecretKey(const QString& key) {
    static const QRegularExpression pattern(
        QStringLiteral("password|passwd|passphrase|secret|token|api[-_]?key|authorization|^auth$|credential|"
                       "cookie|private[-_]?key|^value$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return pattern.match(key).hasMatch();
}

// A key whose members are named settings with values that are often secrets:
// their names stay readable, their values do not.
bool holdsSecretValues(const QString& key) {
    static const QRegularExpression pattern(QStringLiteral("^(env|environment|vars|variables|headers)$"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern.match(key).hasMatch();
}

QJsonValue maskAll(const QJsonValue& value) {
    if (value.isObject()) {
        QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            it.value() = maskAll(it.value());
        }
        return object;
    }
    if (value.isArray()) {
        QJsonArray array;
        for (const QJsonValue& element : value.toArray()) {
            array.append(maskAll(element));
        }
        return array;
    }
    return kMask;
}

// Secrets written inside a text: a URL's password and its secret-looking query
// values, bearer and basic credentials, header lines that carry keys, and
// secret-looking variables and options of a command line. Each pattern keeps its
// first group and masks the rest of the match.
const QList<QRegularExpression>& secretsInText() {
    static const QList<QRegularExpression> patterns = [] {
        const auto options =
            QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption;
        const QString word =
            QStringLiteral("(?:token|secret|password|passwd|passphrase|api[-_]?key|apikey|"
                           "access[-_]?key|private[-_]?key|credentials?|signature|auth(?![a-z]))");
        const auto pattern = [&](const QString& text) { return QRegularExpression(text, options); };
        return QList<QRegularExpression>{
            pattern(QStringLiteral(R"((://[^/\s:@]*:)[^@/\s]+(?=@))")),
            pattern(QStringLiteral(R"(([?&;](?:[^=&#\s]*)") + word +
                    QStringLiteral(R"([^=&#\s]*|sig)=)[^&#\s]+)")),
            pattern(QStringLiteral(R"((\bbearer\s+)[^\s'"]+)")),
            pattern(QStringLiteral(R"((\bbasic\s+)[A-Za-z0-9+/]{8,}={0,2})")),
            pattern(QStringLiteral(R"(((?:authorization|x-api-key|api-key|cookie)\s*:\s*)[^'"\n]+)")),
            pattern(QStringLiteral(R"((\b[\w.-]*)") + word +
                    QStringLiteral(R"([\w.-]*=)(?:"[^"]*"|'[^']*'|[^\s&]+))")),
            pattern(QStringLiteral(R"((--?[\w-]*)") + word +
                    QStringLiteral(R"((?:=|\s+))(?:"[^"]*"|'[^']*'|[^\s-]\S*))")),
        };
    }();
    return patterns;
}

QString maskText(const QString& text, bool& masked) {
    QString result = text;
    for (const QRegularExpression& pattern : secretsInText()) {
        QString rewritten;
        qsizetype last = 0;
        QRegularExpressionMatchIterator matches = pattern.globalMatch(result);
        while (matches.hasNext()) {
            const QRegularExpressionMatch match = matches.next();
            if (match.capturedEnd(0) == match.capturedEnd(1)) {
                continue;
            }
            rewritten += QStringView(result).mid(last, match.capturedEnd(1) - last);
            rewritten += kMask;
            last = match.capturedEnd(0);
            masked = true;
        }
        if (last > 0) {
            rewritten += QStringView(result).mid(last);
            result = rewritten;
        }
    }
    return result;
}

QJsonValue maskValue(const QJsonValue& value, bool& masked);

QJsonObject maskObject(const QJsonObject& object, bool& masked) {
    QJsonObject result = object;
    for (auto it = result.begin(); it != result.end(); ++it) {
        const QString key = it.key();
        if (isSecretKey(key) || holdsSecretValues(key)) {
            if (!it.value().isNull()) {
                it.value() = maskAll(it.value());
                masked = true;
            }
        } else {
            it.value() = maskValue(it.value(), masked);
        }
    }
    return result;
}

QJsonValue maskValue(const QJsonValue& value, bool& masked) {
    if (value.isObject()) {
        return maskObject(value.toObject(), masked);
    }
    if (value.isArray()) {
        QJsonArray array;
        for (const QJsonValue& element : value.toArray()) {
            array.append(maskValue(element, masked));
        }
        return array;
    }
    if (value.isString()) {
        return maskText(value.toString(), masked);
    }
    return value;
}

} // namespace

QJsonObject maskSecrets(const QJsonObject& arguments, bool* masked) {
    bool any = false;
    QJsonObject result = maskObject(arguments, any);
    if (masked) {
        *masked = any;
    }
    return result;
}

QString daemonAction(const QString& toolName, const QString& argumentsText, const QJsonObject& arguments) {
    bool masked = false;
    const QJsonObject shown = maskSecrets(arguments, &masked);
    const QString text =
        masked ? QString::fromUtf8(QJsonDocument(shown).toJson(QJsonDocument::Compact)) : argumentsText;
    return toolName + QStringLiteral(": ") + Graphemes::prefix(text, kArgumentsShown);
}

QString protectedWrite(const QString& toolName, const QString& target) {
    return toolName + QStringLiteral(" → protected file ") + target;
}

} // namespace tolva::ApprovalText
