#include "brain/vault_frontmatter.h"

#include <QRegularExpression>
#include <QStringList>

namespace tolva {

namespace {

const QString kSeparator = QStringLiteral("\n---\n");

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
    const QStringList pieces = t.split(kSeparator);
    if (pieces.size() < 2) {
        return {{}, t};
    }
    Parsed parsed;
    parsed.body = pieces.mid(1).join(kSeparator).trimmed();
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|[\n\r\u2028\u2029]"));
    for (const QString& rawLine : QString(pieces.first()).remove(QStringLiteral("---")).split(lineBreak)) {
        const QString line = trimmedSpacesAndTabs(rawLine);
        const qsizetype colon = line.indexOf(u':');
        if (colon < 0) {
            continue;
        }
        const QString key = trimmedSpacesAndTabs(QStringView(line).first(colon));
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
