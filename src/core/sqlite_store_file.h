#pragma once

#include "core/sqlite_database.h"

#include <QByteArray>
#include <QList>
#include <QLoggingCategory>
#include <QString>
#include <chrono>
#include <ctime>
#include <functional>
#include <optional>
#include <sys/types.h>

namespace tolva {

// What a store needs of one table of its file: the columns it reads and writes.
// A table that lacks one of them, or has another that a row cannot be written
// without, is of the wrong schema. A missing table is made by the store.
struct SqliteTableShape {
    QByteArray name;
    QList<QByteArray> columns;
};

// A store's own SQLite file, opened so the store can rely on it. A file there
// that cannot be opened or read as the store's database (not a file, not a
// database, damaged by the reckoning of "PRAGMA quick_check", a table of the
// wrong shape) is moved aside with its journals, "<name>.unreadable-<UTC time>",
// logged with the reason, and a fresh database made in its place. One that cannot
// be moved aside is not written to: the store stays without a connection and
// problem() says why, for its panel.
//
// The connection is checked against the path before each use: when the file it
// has open was removed, moved or replaced meanwhile, it is closed and the path
// opened again, so nothing is written into a file that is no longer there. A
// file inside a followed folder (the open project) never makes that folder: while
// it is gone there is no connection (FollowedFolders).
//
// No locking of its own: its owner calls it from one thread at a time.
class SqliteStoreFile {
public:
    struct Options {
        QString path;
        // The folder the file is kept in for the user, which is never made; empty:
        // the file's folder is made as needed.
        QString followedFolder;
        QList<SqliteTableShape> tables;
        const QLoggingCategory& (*category)() = nullptr;
        // Added to the flags of every connection (SQLITE_OPEN_NOMUTEX).
        int openFlags = 0;
        std::chrono::milliseconds busyTimeout{0};
        // Set: the file is made with this mode and an existing one narrowed to it
        // before SQLite opens it (the journals take the file's mode).
        std::optional<mode_t> fileMode;
        // Above 0: the look at the whole file before it is trusted reads it through
        // a map of up to this many bytes, where each page would otherwise be
        // copied out by a system call of its own; for a large file.
        qint64 checkMapBytes = 0;
        // Runs on every new connection: its pragmas and tables.
        std::function<void(SqliteDatabase&)> setUp;
        // Logged at error level, with the path for "%1", when a connection cannot be
        // had; once for each new reason.
        QString openFailureMessage;
    };

    explicit SqliteStoreFile(Options options);
    SqliteStoreFile(const SqliteStoreFile&) = delete;
    SqliteStoreFile& operator=(const SqliteStoreFile&) = delete;

    const QString& path() const { return options_.path; }

    // The connection to the file now at path(): the one open when it still is, else
    // a new one (the damaged file moved aside first); null when none can be had.
    SqliteDatabase* connection();
    // The connection as it is, without a look at the path: for a run of statements
    // that belong together.
    SqliteDatabase* current() { return db_ ? &*db_ : nullptr; }
    const SqliteDatabase* current() const { return db_ ? &*db_ : nullptr; }
    bool isOpen() const { return db_.has_value(); }
    // Counts the connections made so far: a new one means another file.
    quint64 generation() const { return generation_; }

    // Why the last attempt to open gave no connection; none while one is open.
    const std::optional<QString>& problem() const { return problem_; }

    // A statement gave `code`. One that says the file is damaged closes the
    // connection; the next connection() looks at the file again and moves it
    // aside.
    void failed(int code);
    void close();

    // Whether `code` says the file is not a database or is damaged.
    static bool isDamage(int code);

private:
    struct Identity {
        dev_t device = 0;
        ino_t inode = 0;
        // Only for a file that could not be moved aside: a change shows it was mended.
        off_t size = 0;
        timespec modified{};
        bool operator==(const Identity& other) const {
            return device == other.device && inode == other.inode && size == other.size &&
                   modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
        }
    };
    // The file at `path`; size and time left out unless `whole`.
    static std::optional<Identity> identityOf(const QString& path, bool whole = false);

    SqliteDatabase* open();
    // Why the file at path() cannot serve as the store's database; none when it can,
    // or when it could not be looked at for a reason that is not the file's (a lock
    // held elsewhere, a failing disk), which the connection that may write meets.
    std::optional<QString> unreadableReason() const;
    // The file with its journals; only the journals left beside no file.
    bool moveAside(const QString& reason);
    bool moveAsideJournals(const QString& reason);
    std::expected<SqliteDatabase, SqliteError> connect(int flags) const;
    const QLoggingCategory& log() const { return options_.category(); }

    // Keeps `problem` for problem() and logs it, once for each new one, unless
    // `logged` says it was logged elsewhere.
    void report(const QString& problem, bool logged);

    const Options options_;
    std::optional<SqliteDatabase> db_;
    std::optional<Identity> identity_;
    // The unreadable file that could not be moved aside: not looked into again
    // (nor logged again) until something changes it.
    std::optional<Identity> stuck_;
    std::optional<QString> problem_;
    std::optional<QString> reported_;
    quint64 generation_ = 0;
};

} // namespace tolva
