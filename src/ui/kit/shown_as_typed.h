#pragma once

#include <QString>

namespace tolva {

// Outside text (a conversation title, a scheme or model name) on a button or in
// a menu: "&" is shown as typed, never taken for a mnemonic.
inline QString shownAsTyped(QString text) {
    return text.replace(u'&', QStringLiteral("&&"));
}

} // namespace tolva
