/*
 * Splits a note into header entries and body, and writes entries back as header text. Parsing
 * looks for the first separator after the opening dashes, takes what follows as the body and
 * passes each header entry through set(), so a parsed header holds one entry per key. Lookups scan
 * the list, which keeps its order for writing.
 */
#include "brain/vault_frontmatter.h"

#include <QRegularExpression>
#include <QStringList>

namespace tolva {

namespace {

// The line "---" between header and body; a note saved with CR LF line ends
// has it too.
const QRegularExpression& separator() {
    static const QRegularExpression line(QStringLiteral("\r?\n---\r?\n"));
    return line;
}

QString trimmedSpacesAndTabs(QStringView text) {
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && (text[start] == u' ' || text[start] == u'\t')) {
        ++start;
    }
    while (end > start && (text[end - 1] == u' ' || text[end - 1] == u'\t')) {
        --end;
    }
    return text.sliced(start, end - start).toString();
}

} // namespace

Frontmatter::Parsed Frontmatter::parse(const QString& text) {
    const QString t = text.trimmed();
    if (!t.startsWith(QStringLiteral("---"))) {
        return {{}, t};
    }
    // The separator needs a line break before it, so the opening dashes at the very start cannot
    // match as the closing ones.
    const QRegularExpressionMatch closing = separator().match(t);
    if (!closing.hasMatch()) {
        return {{}, t};
    }
    Parsed parsed;
    // Everything after the first separator, further separators included.
    parsed.body = t.sliced(closing.capturedEnd()).trimmed();
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|[\n\r\u2028\u2029]"));
    for (const QString& rawLine :
         t.first(closing.capturedStart()).remove(QStringLiteral("---")).split(lineBreak)) {
        const QString line = trimmedSpacesAndTabs(rawLine);
        // Only the first colon splits: "link: a:b" gives the key "link" and the value "a:b". A
        // line without a colon is skipped.
        const qsizetype colon = line.indexOf(u':');
        if (colon < 0) {
            continue;
        }
        const QString key = trimmedSpacesAndTabs(QStringView(line).first(colon));
        // A repeated key keeps its first position and takes the later value: "a: 1", "b: 2", "a:
        // 3" ends as a = 3, then b = 2.
        if (!key.isEmpty()) {
            parsed.frontmatter.set(key, trimmedSpacesAndTabs(QStringView(line).sliced(colon + 1)));
        }
    }
    return parsed;
}

std::optional<QString> Frontmatter::value(const QString& key) const {
    for (const auto& [k, v] : entries) {
        if (k == key) {
            return v;
        }
    }
    return std::nullopt;
}

void Frontmatter::set(const QString& key, const QString& value) {
    for (auto& entry : entries) {
        if (entry.first == key) {
            entry.second = value;
            return;
        }
    }
    entries.append({key, value});
}

QString Frontmatter::serialized() const {
    if (entries.isEmpty()) {
        return {};
    }
    QStringList lines{QStringLiteral("---")};
    for (const auto& [key, value] : entries) {
        lines.append(key + QStringLiteral(": ") + value);
    }
    lines.append(QStringLiteral("---"));
    return lines.join(u'\n');
}

} // namespace tolva
