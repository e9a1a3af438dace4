/*
 * Finds a database file and opens it read-only in two separate steps. The lookup resolves the
 * path, checks that something is there and keeps its folder open. The later open goes through that
 * folder's descriptor, so renaming the folder in between does not lead to another one. Each
 * connection is restricted before it is handed out, and gets a callback that ends statements on
 * cancellation or at the deadline. The failure text then needs the interruption the connection was
 * opened with.
 */
#include "tools/exec/judged_database.h"

#include "tools/exec/judged_places.h"
#include "tools/exec/tool_paths.h"

#include <cerrno>
#include <fcntl.h>

namespace tolva {

namespace {

// Virtual-machine steps between two looks at the interruption.
constexpr int kProgressSteps = 1000;
// How long a read waits for a writer of another process to let go of the file.
constexpr std::chrono::milliseconds kBusyTimeout{2000};

// A non-zero answer makes SQLite end the running statement with SQLITE_INTERRUPT, the status
// failure() looks for.
int progressCallback(void* context) {
    return static_cast<const SqliteInterruption*>(context)->due() ? 1 : 0;
}

} // namespace

std::expected<JudgedDatabase, QString> JudgedDatabase::find(const QString& path, const ToolContext& context) {
    const QString resolved = ToolPaths::resolvePath(path, context.workingDirectory);
    const std::expected<OpenedPlace, QString> place = JudgedPlaces::find(context, resolved);
    if (!place) {
        return std::unexpected(place.error());
    }
    // Looked for where it was judged, through no link.
    if (const std::expected<FileDescriptor, int> there = JudgedPlaces::open(*place, O_PATH); !there) {
        return std::unexpected(there.error() == ENOENT
                                   ? QStringLiteral("Error: database file not found: ") + resolved
                                   : QStringLiteral("Error: cannot open database %1: %2")
                                         .arg(resolved, qt_error_string(there.error())));
    }
    // With false no folder is made on the way, so a lookup leaves the disk as it was.
    std::expected<JudgedPlaces::Parent, int> parent = JudgedPlaces::parent(*place, false);
    if (!parent) {
        return std::unexpected(QStringLiteral("Error: cannot open database %1: %2")
                                   .arg(resolved, qt_error_string(parent.error())));
    }
    return JudgedDatabase(resolved, std::make_shared<const HeldFolder>(std::move(parent->folder)),
                          std::move(parent->name));
}

std::expected<SqliteDatabase, QString> JudgedDatabase::open(const SqliteInterruption& interruption) const {
    // The folder by its descriptor, the file by its name in it.
    const QString name = QStringLiteral("/proc/self/fd/%1/").arg(folder_->descriptor()) + name_;
    // With descriptor 7 and the name "app.db" this opens "/proc/self/fd/7/app.db", so folder_ must
    // stay open. SQLITE_OPEN_NOMUTEX leaves it to the caller to use the connection from one thread
    // at a time.
    std::expected<SqliteDatabase, SqliteError> opened =
        SqliteDatabase::openAsNamed(name, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
    if (!opened) {
        return std::unexpected(
            QStringLiteral("Error: cannot open database %1: %2").arg(path_, opened.error().message));
    }
    sqlite3* const handle = opened->handle();
    sqlite3_db_config(handle, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(handle, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_limit(handle, SQLITE_LIMIT_ATTACHED, 0);
    opened->setBusyTimeout(kBusyTimeout);
    // SQLite keeps the bare address. The cast only fits its void* parameter; the callback does not
    // write through it.
    sqlite3_progress_handler(handle, kProgressSteps, &progressCallback,
                             const_cast<SqliteInterruption*>(&interruption));
    return std::move(*opened);
}

QString JudgedDatabase::failure(const SqliteDatabase& database, int status,
                                const SqliteInterruption& interruption) {
    if (status == SQLITE_INTERRUPT) {
        // Asked first, so a run both cancelled and past its deadline is reported as cancelled.
        if (interruption.cancellation.isCancelled()) {
            return QStringLiteral("Error: the query was cancelled");
        }
        // Dividing by 1000.0 keeps fractions: 2500 ms reads as 2.5 seconds.
        return QStringLiteral("Error: the query was stopped after %1 seconds")
            .arg(QString::number(interruption.timeout.count() / 1000.0));
    }
    return QStringLiteral("Error: ") + database.errorMessage();
}

} // namespace tolva
