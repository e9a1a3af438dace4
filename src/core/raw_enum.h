#pragma once

#include <QString>
#include <QStringView>
#include <optional>
#include <utility>
#include <vector>

namespace tolva {

// Enumerations stored as text. Each one specialises RawValues with its table of
// (case, stored text) pairs in declaration order:
//
//   template <> struct RawValues<Message::Role> {
//       static constexpr std::pair<Message::Role, std::u16string_view> table[] = {...};
//   };
template<typename E> struct RawValues;

template<typename E> QString rawValue(E value) {
    for (const auto& [candidate, text] : RawValues<E>::table) {
        if (candidate == value) {
            return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
        }
    }
    return {};
}

// The case whose stored text is exactly `text`; no value for any other text.
template<typename E> std::optional<E> fromRaw(QStringView text) {
    for (const auto& [candidate, raw] : RawValues<E>::table) {
        if (text == QStringView(raw.data(), static_cast<qsizetype>(raw.size()))) {
            return candidate;
        }
    }
    return std::nullopt;
}

template<typename E> std::vector<E> allCases() {
    std::vector<E> cases;
    for (const auto& entry : RawValues<E>::table) {
        cases.push_back(entry.first);
    }
    return cases;
}

} // namespace tolva
