#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <optional>

namespace tolva {

// The compact text QJsonDocument writes of the JSON object `objectText` once it
// has read it (keys sorted, no white space), made without building the object,
// for the simple objects a model's tool arguments nearly always are: keys and
// strings of printable ASCII without escapes, integers of at most fifteen
// digits, literals, and arrays and objects of these. No value for anything
// else (another number, an escape, a key given twice, a fault), which the
// caller then writes through Qt.
std::optional<QByteArray> jsonCompactForm(QByteArrayView objectText);

} // namespace tolva
