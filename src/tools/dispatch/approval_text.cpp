#include "tools/dispatch/approval_text.h"

#include "core/graphemes.h"
#include "tools/secret_masking.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <algorithm>
#include <optional>
#include <span>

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

bool isPlainBlank(char32_t c) {
    return c == u' ' || c == u'\t';
}

// What shows as empty room without being a space or a tab: every other space
// separator, and the letters that are drawn as nothing (the Hangul fillers and
// the blank Braille pattern).
bool isOtherBlank(char32_t c) {
    switch (c) {
    case 0x115F:
    case 0x1160:
    case 0x3164:
    case 0xFFA0:
    case 0x2800:
        return true;
    default:
        return c != u' ' && QChar::category(c) == QChar::Separator_Space;
    }
}

bool isBlank(char32_t c) {
    return isPlainBlank(c) || isOtherBlank(c);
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

// What ends one command of a shell line and lets the next word start another.
bool endsCommand(char32_t c) {
    return c == u';' || c == u'|' || c == u'&' || c == u'(' || c == u')' || c == u'{' || c == u'}' ||
           c == u'`';
}

QString escaped(char32_t c) {
    return QStringLiteral("<U+%1>").arg(QString::number(uint(c), 16).toUpper().rightJustified(4, u'0'));
}

QString fromPoints(std::span<const char32_t> points) {
    return QString::fromUcs4(points.data(), qsizetype(points.size()));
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

// Whether the letters of a word come from more than one script: "nрm" with a
// Cyrillic "р" looks like a program it is not.
bool mixesScripts(std::span<const char32_t> word) {
    std::optional<QChar::Script> seen;
    for (const char32_t c : word) {
        const QChar::Script script = QChar::script(c);
        if (script == QChar::Script_Common || script == QChar::Script_Inherited ||
            script == QChar::Script_Unknown) {
            continue;
        }
        if (seen && *seen != script) {
            return true;
        }
        seen = script;
    }
    return false;
}

// A run of blanks: a long one by its length, a short one as itself but for
// the blanks that are no space or tab, which are shown by their codes.
QString visibleBlanks(std::span<const char32_t> run) {
    if (qsizetype(run.size()) >= kLongBlankRun) {
        return QStringLiteral("<%1 blanks>").arg(run.size());
    }
    QString shown;
    for (const char32_t c : run) {
        shown += isOtherBlank(c) ? escaped(c) : QString(QChar(c));
    }
    return shown;
}

// Characters without blanks, their hiding characters escaped, and a program
// name (a word where a command starts) that mixes scripts with its letters
// beyond ASCII escaped too. `startsCommand` tells whether the first word
// starts a command, and is left telling whether the next one does.
QString visibleWords(std::span<const char32_t> points, bool& startsCommand) {
    QString shown;
    for (std::size_t i = 0; i < points.size();) {
        if (endsCommand(points[i])) {
            shown += QChar(points[i]);
            startsCommand = true;
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < points.size() && !endsCommand(points[end])) {
            ++end;
        }
        const std::span<const char32_t> word = points.subspan(i, end - i);
        const bool disguised = startsCommand && mixesScripts(word);
        for (const char32_t c : word) {
            shown += isHiding(c) || (disguised && c > 0x7F) ? escaped(c)
                                                            : fromPoints(std::span<const char32_t>(&c, 1));
        }
        startsCommand = false;
        i = end;
    }
    return shown;
}

// Characters without blanks; one longer than the view holds shows its start,
// how much is left out and its end.
QString visibleToken(std::span<const char32_t> points, bool& startsCommand) {
    const QString token = fromPoints(points);
    const qsizetype characters = Graphemes::count(token);
    if (characters <= kLongestToken) {
        return visibleWords(points, startsCommand);
    }
    const QList<char32_t> start = codePoints(Graphemes::prefix(token, kTokenEndsShown));
    const QList<char32_t> end = codePoints(Graphemes::suffix(token, kTokenEndsShown));
    QString shown = visibleWords(std::span(start.data(), std::size_t(start.size())), startsCommand);
    // What the left-out middle does to the command positions is not shown, so
    // the end is read as if a command could start in it.
    bool afterMiddle =
        startsCommand || std::ranges::any_of(points.subspan(std::size_t(start.size())), endsCommand);
    shown += QStringLiteral(" \u2026 %1 more characters \u2026 ").arg(characters - 2 * kTokenEndsShown);
    shown += visibleWords(std::span(end.data(), std::size_t(end.size())), afterMiddle);
    startsCommand = afterMiddle;
    return shown;
}

// One line with its hiding characters escaped, its blank runs marked and its
// long tokens cut in the middle.
QString visibleLine(std::span<const char32_t> points) {
    QString line;
    bool startsCommand = true;
    for (std::size_t i = 0; i < points.size();) {
        const bool blank = isBlank(points[i]);
        std::size_t end = i;
        while (end < points.size() && isBlank(points[end]) == blank) {
            ++end;
        }
        const std::span<const char32_t> run = points.subspan(i, end - i);
        line += blank ? visibleBlanks(run) : visibleToken(run, startsCommand);
        i = end;
    }
    return line;
}

} // namespace

QString visible(const QString& text) {
    const QList<char32_t> points = codePoints(text);
    const std::span<const char32_t> all(points.data(), std::size_t(points.size()));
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
        const QString line = visibleLine(all.subspan(std::size_t(start), std::size_t(i - start)));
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
    // Line breaks and tabs stay in the shown text; everything else that could
    // hide makes it differ from the command.
    return command.contains(u'\n') || command.contains(u'\t') || visible(command) != command;
}

} // namespace tolva::ApprovalText
