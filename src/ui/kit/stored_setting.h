#pragma once

#include "core/raw_enum.h"
#include "os/user_defaults.h"

#include <QJsonValue>
#include <QString>
#include <type_traits>

namespace tolva {

// The case whose raw value is stored under `key`; `fallback` when nothing is
// stored, the value is not text, or the text names no case exactly.
template<typename E>
    requires std::is_enum_v<E>
E storedCase(const UserDefaults& defaults, const QString& key, E fallback) {
    const auto stored = defaults.string(key);
    return stored ? fromRaw<E>(*stored).value_or(fallback) : fallback;
}

// How a setting is written: a Boolean as a Boolean, a case as its raw value.
inline QJsonValue storedForm(bool value) {
    return QJsonValue(value);
}

template<typename E>
    requires std::is_enum_v<E>
QJsonValue storedForm(E value) {
    return QJsonValue(rawValue(value));
}

} // namespace tolva
