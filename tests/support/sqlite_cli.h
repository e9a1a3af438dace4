#pragma once

#include <QString>

namespace tolva::test {

// Runs statements on a database file through the sqlite3 program, as a user or
// another process would, and gives what it printed (one line per row, columns
// joined by "|"), without the last line break. A failure of the program fails
// the calling test.
QString sqlite3(const QString& database, const QString& sql);

} // namespace tolva::test
