#pragma once

#include <QByteArrayView>
#include <QString>

namespace tolva {

// The text of a JSON string from the bytes between its quotes, escapes
// resolved; an escape that is not well formed is kept as written.
QString jsonStringText(QByteArrayView inside);

} // namespace tolva
