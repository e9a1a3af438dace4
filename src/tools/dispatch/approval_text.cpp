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
    if (call.mcpTool) {
        text += QStringLiteral("\ncalls: the tool %1 of the MCP server %2")
                    .arg(call.mcpTool->route.toolName, call.mcpTool->route.serverId);
    }
    return text;
}

namespace {

bool isBlank(char32_t c) {
    return c == u' ' || c == u'\t';
}

// A character that reorders, hides or breaks the text after it, or shows as
// nothing: it is shown by its code.
bool isHiding(char32_t c) {
    if (c == u'\n' || c == u'\t') {
        return false;
    }
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
        return true;
    }
    switch (QChar::category(c)) {
    case QChar::Other_Format:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
    case QChar::Other_Control:
        return true;
    default:
        return false;
    }
}

QString escaped(char32_t c) {
    return QStringLiteral("<U+%1>").arg(QString::number(uint(c), 16).toUpper().rightJustified(4, u'0'));
}

// The code points of `text`, a lone surrogate taken as itself.
QList<char32_t> codePoints(const QString& text) {
    QList<char32_t> points;
    points.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            points.append(QChar::surrogateToUcs4(c, text.at(i + 1)));
            ++i;
        } else {
            points.append(c.unicode());
        }
    }
    return points;
}

// One line with its hiding characters escaped and its long blank runs counted.
QString visibleLine(const QList<char32_t>& points, qsizetype from, qsizetype to) {
    QString line;
    for (qsizetype i = from; i < to;) {
        if (isBlank(points[i])) {
            qsizetype end = i;
            while (end < to && isBlank(points[end])) {
                ++end;
            }
            if (end - i >= kLongBlankRun) {
                line += QStringLiteral("<%1 blanks>").arg(end - i);
            } else {
                for (qsizetype j = i; j < end; ++j) {
                    line += QChar(points[j]);
                }
            }
            i = end;
            continue;
        }
        line += isHiding(points[i]) ? escaped(points[i]) : QString::fromUcs4(&points[i], 1);
        ++i;
    }
    return line;
}

} // namespace

QString visible(const QString& text) {
    const QList<char32_t> points = codePoints(text);
    QStringList lines;
    qsizetype blankLines = 0;
    const auto endBlankLines = [&] {
        if (blankLines >= 2) {
            lines.append(QStringLiteral("<%1 blank lines>").arg(blankLines));
        } else if (blankLines == 1) {
            lines.append(QString());
        }
        blankLines = 0;
    };
    qsizetype start = 0;
    for (qsizetype i = 0; i <= points.size(); ++i) {
        if (i < points.size() && points[i] != u'\n') {
            continue;
        }
        const QString line = visibleLine(points, start, i);
        const bool blank = std::ranges::all_of(line, [](QChar c) { return c == u' ' || c == u'\t'; });
        // A text's last line is kept when blank: nothing may follow it unseen.
        if (blank && i < points.size()) {
            ++blankLines;
        } else {
            endBlankLines();
            lines.append(line);
        }
        start = i + 1;
    }
    endBlankLines();
    if (lines.size() > kLinesInView) {
        lines.first() += QStringLiteral(" (%1 more lines)").arg(lines.size() - 1);
    }
    return lines.join(u'\n');
}

bool mayHideText(const QString& command) {
    const QList<char32_t> points = codePoints(command);
    qsizetype blanks = 0;
    for (const char32_t c : points) {
        if (c == u'\n' || c == u'\t' || isHiding(c)) {
            return true;
        }
        blanks = c == u' ' ? blanks + 1 : 0;
        if (blanks >= kLongBlankRun) {
            return true;
        }
    }
    return false;
}

} // namespace tolva::ApprovalText
