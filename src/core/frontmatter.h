#pragma once

#include <QString>
#include <QStringView>
#include <optional>

namespace tolva {

// The small "key: value" front matter that opens a SOUL.md or SKILL.md. There is no
// YAML here: no quoting, lists or multi-line values.

// The value of `key` in a front-matter block. The first line that, without the
// spaces and tabs around it, begins with `key` and a colon decides: its value is
// the rest of the line without the spaces and tabs around it, or none when that is
// empty. Keys are case-sensitive and nothing may stand between key and colon.
std::optional<QString> extractFrontmatterValue(QStringView block, QStringView key);

// A text cut at its first line that is exactly "---" with a line feed before and
// after it: the part before (the block, opening "---" line included) and the rest.
struct FrontmatterSplit {
    QString block;
    QString rest;
};
std::optional<FrontmatterSplit> splitAtFrontmatterEnd(const QString& text);

// Spaces and tabs in the Unicode sense: the space separators and U+0009.
bool isHorizontalSpace(QChar c);
QString trimmedHorizontalSpace(QStringView text);

} // namespace tolva
