#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace tolva {

// What the user tells the conscience gate to protect, from
// ~/.tolva/values-roster.json, which only the user writes.
struct ValuesRoster {
    // Counterparties that money actions must not involve.
    QStringList protectedCounterparties;
    // Branches that must not be pushed to.
    QStringList protectedBranches;
    // Pieces of paths that mark credentials.
    QStringList secretPathFragments;

    bool operator==(const ValuesRoster&) const = default;

    // No counterparties; "main" and "master"; the usual key and credential paths.
    static ValuesRoster defaults();

    static QString filePath();

    // All three keys are required, each an array of strings; anything else gives
    // no roster (the defaults are not merged in).
    static std::optional<ValuesRoster> decode(const QByteArray& json);

    // The file read afresh, or the defaults in full when it is missing,
    // unreadable or not a roster. Never fails and logs nothing.
    static ValuesRoster load(const QString& path = filePath());
};

} // namespace tolva
