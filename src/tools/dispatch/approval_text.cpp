#include "tools/dispatch/approval_text.h"

#include "core/graphemes.h"
#include "tools/secret_masking.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <algorithm>

namespace tolva::ApprovalText {

namespace {

const QString& kMask = SecretMasking::kMask;

// A key whose value is a secret itself; "value" is the text keychain_store keeps.
bool isSecretKey(const QString& key) {
    return key.compare(u"value", Qt::CaseInsensitive) == 0 || SecretMasking::isSecretName(key);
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

QString maskText(const QString& text, bool& masked) {
    bool found = false;
    QString result = SecretMasking::maskText(text, &found);
    masked = masked || found;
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

QString effects(const JudgedCall& call) {
    QString text;
    for (const ProgramStart& start : call.programs) {
        const QString command = start.commandLine ? *start.commandLine
                                                  : (QStringList{start.program} + start.arguments).join(u' ');
        text += QStringLiteral("\nstarts: ") +
                Graphemes::prefix(SecretMasking::maskText(command), kArgumentsShown);
        if (!start.decidedBy.isEmpty()) {
            text += QStringLiteral(" (") + start.decidedBy + u')';
        }
    }
    constexpr qsizetype kPlacesShown = 5;
    for (const QString& place : call.writes.first(std::min(call.writes.size(), kPlacesShown))) {
        text += QStringLiteral("\nwrites: ") + place;
    }
    if (call.writes.size() > kPlacesShown) {
        text += QStringLiteral("\nand %1 more places").arg(call.writes.size() - kPlacesShown);
    }
    if (call.destination) {
        text += QStringLiteral("\nsends to: ") + call.destination->url.host();
    }
    return text;
}

} // namespace tolva::ApprovalText
