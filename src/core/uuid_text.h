#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <QUuid>
#include <optional>

namespace tolva {

// The canonical text of a UUID, upper case: "E621E1F8-C36C-495A-93FC-0C247A3E6E5F".
QString uuidText(const QUuid& uuid);
// The same text into the 36 characters at `out`, for a writer that needs no
// QString for each of many UUIDs.
void writeUuidText(const QUuid& uuid, char* out);
void writeUuidText(const QUuid& uuid, char16_t* out);

// Parses the canonical 8-4-4-4-12 form in either case; braces or any other form
// give no value.
std::optional<QUuid> parseUuid(QStringView text);
// The same from ASCII bytes, as JSON text holds them.
std::optional<QUuid> parseUuid(QByteArrayView text);

} // namespace tolva
