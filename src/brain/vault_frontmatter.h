#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <optional>

namespace tolva {

// The header of a vault note: "key: value" lines between two "---" lines, in
// the order keys were first set.
struct Frontmatter {
    QList<QPair<QString, QString>> entries;

    bool operator==(const Frontmatter&) const = default;

    struct Parsed;
    // The header and the trimmed body of a note's text. A text that does not
    // open with "---" or has no "\n---\n" is all body.
    static Parsed parse(const QString& text);

    std::optional<QString> value(const QString& key) const;
    // Replaces the value in place, or appends the entry.
    void set(const QString& key, const QString& value);
    // Empty for no entries; no line break after the closing "---".
    QString serialized() const;
};

struct Frontmatter::Parsed {
    Frontmatter frontmatter;
    QString body;
};

} // namespace tolva
