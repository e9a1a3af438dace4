#pragma once

#include "tools/dispatch/tool_routing_table.h"

#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>

namespace tolva {

// The extension of a path's last component, lowercased: the text after its last
// ".", a leading "." of the name not counting; empty when there is none.
QString lowercasePathExtension(QStringView path);

// Whether an internet date-time ("2025-01-15T09:00:00Z", "...+01:00") must or must
// not carry fractional seconds.
enum class FractionalSeconds { required, absent };

// Seconds since 1970 of an ISO 8601 internet date-time: date with dashes, "T",
// time with colons, "Z" or an offset with a colon, fractional seconds as asked.
std::optional<double> parseInternetDateTime(const QString& text, FractionalSeconds fraction);

// An instant read by format_date: an ISO 8601 date-time with fractional seconds
// ("2024-01-15T10:30:00.250Z", "...+01:00"), "yyyy-MM-dd HH:mm:ss" in the local
// time zone, or a positive number of seconds since 1970. Seconds since 1970.
std::optional<double> parseFormattedDate(const QString& text);

// Serves count_words, extract_urls, get_file_type, detect_language, format_date,
// json_parse, base64_encode, base64_decode, hash_string and file_hash in `table`,
// all in process. Gives the names that were already served and so kept their
// executors.
QStringList registerTextDataTools(ToolRoutingTable& table);

} // namespace tolva
