#pragma once

#include "core/json_coding.h"

#include <QByteArray>
#include <QString>
#include <expected>
#include <optional>

namespace tolva {

// Who the agent works for, from ~/.tolva/profile.json, turned into a short block of
// the system prompt. Nothing is cached: each load reads the file again, so a saved
// change reaches the next run. A blank field holds the empty text.
struct DeveloperProfile {
    QString name;
    QString role;
    QString preferredStack;
    QString codingStyle;
    QString conventions;

    // The joined field lines are cut to this many user-perceived characters.
    static constexpr qsizetype kMaxBlockCharacters = 1200;

    bool operator==(const DeveloperProfile&) const = default;

    // ~/.tolva/profile.json.
    static QString defaultPath();
    // The stored profile; the empty profile when the file is missing, unreadable or
    // does not decode.
    static DeveloperProfile load(const QString& path = defaultPath());

    // Writes all five fields, creating the folder. A file already there that cannot be
    // read or decoded is moved aside first, so what it held is not lost; when that
    // fails nothing is written. Failures are logged; callers may ignore the result.
    std::expected<void, QString> save(const QString& path = defaultPath()) const;

    // The block for the system prompt; no value when every field is blank.
    std::optional<QString> promptBlock() const;
};

// Pretty-printed, all five keys, sorted.
QByteArray encodeDeveloperProfile(const DeveloperProfile& profile);
// Every key optional (missing or null gives the empty text), unknown keys ignored; a
// present key that is not a string fails the whole profile.
Decoded<DeveloperProfile> decodeDeveloperProfile(const QByteArray& bytes);

} // namespace tolva
