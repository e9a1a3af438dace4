#pragma once

#include "core/conversation.h"
#include "core/json_coding.h"

#include <QByteArrayView>
#include <QString>

namespace tolva {

// One conversation read from its stored JSON text in a single pass, without a
// JSON tree in between: opening a conversation of ten thousand messages then
// costs about what reading its bytes does. It takes what decodeConversation()
// takes and fails where it fails (a missing or mistyped required key, null
// for a required key, an unknown enumeration text, a bad UUID, text that is
// not JSON); when a value holds several faults the one reported may differ.
// Unknown keys are skipped; of a key given twice the last counts.
Decoded<Conversation> readStoredConversation(QByteArrayView json, const QString& path = {});

} // namespace tolva
