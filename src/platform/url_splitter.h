#pragma once

#include <QList>
#include <QString>
#include <QStringView>
#include <optional>

namespace tolva {

// Splits an address of the form scheme://host[/path][?query][#fragment] by hand,
// exactly as it was written: scheme and host keep their case (nothing is folded
// or normalised), query items are split at "&" and at their first "=", and a
// "+" stays a "+". Depends on Qt Core alone, so a fuzz target links only this.
namespace UrlSplitter {

// Longer input is refused without being looked at.
inline constexpr qsizetype kMaxInputLength = 512 * 1024;

struct QueryItem {
    QString name;
    // None when the item has no "="; an empty text when it has nothing after it.
    std::optional<QString> value;

    bool operator==(const QueryItem&) const = default;
};

struct Parts {
    QString scheme;
    QString host;
    // Still percent-encoded; only read to tell that there is one.
    QString path;
    QList<QueryItem> queryItems;

    bool operator==(const Parts&) const = default;
};

// None when there is no "scheme://", when a percent escape is malformed or
// decodes to something that is not UTF-8, or when the input is too long.
std::optional<Parts> split(QStringView address);

// The first item named `name`; none when there is no such item.
std::optional<QueryItem> firstItem(const Parts& parts, QStringView name);

} // namespace UrlSplitter

} // namespace tolva
