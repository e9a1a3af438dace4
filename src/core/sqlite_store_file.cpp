#include "core/sqlite_store_file.h"

#include "os/atomic_file.h"
#include "os/followed_folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolva {

namespace {

// Makes the file with `mode` when missing and narrows an existing one to it.
std::expected<void, QString> makeFileWithMode(const QString& path, mode_t mode) {
    const QByteArray native = QFile::encodeName(path);
    const int descriptor = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, mode);
    if (descriptor < 0) {
        return std::unexpected(QString::fromLocal8Bit(std::strerror(errno)));
    }
    const bool narrowed = ::fchmod(descriptor, mode) == 0;
    const int error = errno;
    ::close(descriptor);
    if (!narrowed) {
        return std::unexpected(QString::fromLocal8Bit(std::strerror(error)));
    }
    return {};
}

const QStringList& journalSuffixes() {
    static const QStringList suffixes{QStringLiteral("-wal"), QStringLiteral("-shm"),
                                      QStringLiteral("-journal")};
    return suffixes;
}

} // namespace

SqliteStoreFile::SqliteStoreFile(Options options) : options_(std::move(options)) {}

bool SqliteStoreFile::isDamage(int code) {
    const int primary = code & 0xff;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

std::optional<SqliteStoreFile::Identity> SqliteStoreFile::identityOf(const QString& path, bool whole) {
    struct stat status{};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0) {
        return std::nullopt;
    }
    Identity identity{status.st_dev, status.st_ino};
    if (whole) {
        identity.size = status.st_size;
        identity.modified = status.st_mtim;
    }
    return identity;
}

SqliteDatabase* SqliteStoreFile::connection() {
    if (db_) {
        if (identityOf(options_.path) == identity_) {
            return &*db_;
        }
        qCWarning(log()).noquote() << "The database" << options_.path
                                   << "was removed or replaced while it was open; it is opened again";
        close();
    }
    return open();
}

void SqliteStoreFile::failed(int code) {
    if (db_ && isDamage(code)) {
        qCWarning(log()).noquote() << "The database" << options_.path
                                   << "turned out damaged:" << QString::fromUtf8(sqlite3_errstr(code));
        close();
    }
}

void SqliteStoreFile::close() {
    db_.reset();
    identity_.reset();
}

std::expected<SqliteDatabase, SqliteError> SqliteStoreFile::connect(int flags) const {
    auto db = SqliteDatabase::open(options_.path, flags | options_.openFlags);
    if (db && options_.busyTimeout.count() > 0) {
        db->setBusyTimeout(options_.busyTimeout);
    }
    return db;
}

std::optional<QString> SqliteStoreFile::unreadableReason() const {
    const QFileInfo info(options_.path);
    if (!info.exists() && !info.isSymLink()) {
        return std::nullopt;
    }
    if (!info.isFile()) {
        return QStringLiteral("not a file");
    }
    // Read-only: a connection that may write deletes the journal beside a damaged
    // file when it closes, and that journal may hold the data.
    auto probe = connect(SQLITE_OPEN_READONLY);
    const auto judged = [&](int code) -> std::optional<QString> {
        const QString message = probe ? probe->errorMessage() : QString::fromUtf8(sqlite3_errstr(code));
        if (isDamage(code) || (code & 0xff) == SQLITE_CANTOPEN) {
            return message;
        }
        qCInfo(log()).noquote() << "Could not look into" << options_.path << "before opening it:" << message;
        return std::nullopt;
    };
    if (!probe) {
        return judged(probe.error().code);
    }
    // Reading the schema reads the header and the schema pages: where a file that
    // is no database first shows.
    if (const int status = probe->execute("SELECT count(*) FROM sqlite_schema"); status != SQLITE_OK) {
        return judged(status);
    }
    if (options_.checkMapBytes > 0) {
        probe->execute(("PRAGMA mmap_size=" + QByteArray::number(options_.checkMapBytes)).constData());
    }
    {
        auto check = probe->prepare("PRAGMA quick_check(1)");
        if (!check) {
            return judged(check.error().code);
        }
        const int status = check->step();
        if (status != SQLITE_ROW) {
            return judged(status);
        }
        if (const QString verdict = check->columnText(0).value_or(QString()); verdict != u"ok") {
            return QStringLiteral("quick_check: ") + verdict;
        }
    }
    for (const SqliteTableShape& table : options_.tables) {
        auto columns =
            probe->prepare("SELECT name, \"notnull\", dflt_value IS NULL, pk FROM pragma_table_info(?)");
        if (!columns) {
            return judged(columns.error().code);
        }
        columns->bindText(1, QByteArrayView(table.name));
        QSet<QByteArray> found;
        int status = SQLITE_ROW;
        while ((status = columns->step()) == SQLITE_ROW) {
            const QByteArray name = columns->columnBytes(0).toByteArray();
            found.insert(name);
            const bool required =
                columns->columnInt(1) != 0 && columns->columnInt(2) != 0 && columns->columnInt(3) == 0;
            if (required && !table.columns.contains(name)) {
                return QStringLiteral("the table %1 has a column %2 that this version does not fill")
                    .arg(QString::fromUtf8(table.name), QString::fromUtf8(name));
            }
        }
        if (status != SQLITE_DONE) {
            return judged(status);
        }
        if (found.isEmpty()) {
            continue; // made by the store
        }
        for (const QByteArray& column : table.columns) {
            if (!found.contains(column)) {
                return QStringLiteral("the table %1 has no column %2")
                    .arg(QString::fromUtf8(table.name), QString::fromUtf8(column));
            }
        }
    }
    // The probe closes here, before the store's own connections open: closed on
    // another thread while they open and read, it left them reading the file
    // from a view that missed another program's later writes.
    return std::nullopt;
}

bool SqliteStoreFile::moveAside(const QString& reason) {
    // The journals belong to the old file: replayed into the new one they would
    // bring the damage back.
    return AtomicFile::moveAside(options_.path, reason, log()) && moveAsideJournals(reason);
}

bool SqliteStoreFile::moveAsideJournals(const QString& reason) {
    for (const QString& suffix : journalSuffixes()) {
        const QString journal = options_.path + suffix;
        if (QFileInfo(journal).exists() && !AtomicFile::moveAside(journal, reason, log())) {
            return false;
        }
    }
    return true;
}

void SqliteStoreFile::report(const QString& problem, bool logged) {
    problem_ = problem;
    if (!logged && reported_ != problem) {
        if (!options_.openFailureMessage.isEmpty()) {
            qCCritical(log()).noquote() << options_.openFailureMessage.arg(options_.path);
        }
        qCWarning(log()).noquote() << problem;
    }
    reported_ = problem;
}

SqliteDatabase* SqliteStoreFile::open() {
    // One opening at a time in the process: two stores reach one file from their
    // own threads (the memory store and the graph), and only one may move it aside.
    static QMutex opening;
    const QMutexLocker lock(&opening);

    const QString folder = QFileInfo(options_.path).absolutePath();
    if (!options_.followedFolder.isEmpty()) {
        // Logged once, there, for every store of the folder.
        if (const auto there = FollowedFolders::shared().check(options_.followedFolder); !there) {
            report(there.error(), true);
            return nullptr;
        }
        if (const auto made = FollowedFolders::makePath(options_.followedFolder, folder); !made) {
            report(made.error(), false);
            return nullptr;
        }
    } else {
        QDir().mkpath(folder); // a failure shows when the file does not open
    }
    if (stuck_ && identityOf(options_.path, true) == stuck_) {
        return nullptr; // the same file as before: said already
    }
    stuck_.reset();
    if (const auto reason = unreadableReason(); reason && !moveAside(*reason)) {
        stuck_ = identityOf(options_.path, true);
        report(QStringLiteral("%1 cannot be read (%2) and could not be moved aside; nothing is written to it")
                   .arg(options_.path, *reason),
               false);
        return nullptr;
    }
    // Journals with no file of theirs would be replayed into the fresh one.
    if (!QFileInfo(options_.path).exists() &&
        !moveAsideJournals(QStringLiteral("a journal without its database"))) {
        report(QStringLiteral("the journals of %1 could not be moved aside; nothing is written to it")
                   .arg(options_.path),
               false);
        return nullptr;
    }
    if (options_.fileMode) {
        if (const auto made = makeFileWithMode(options_.path, *options_.fileMode); !made) {
            report(made.error(), false);
            return nullptr;
        }
    }
    auto opened = connect(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    if (!opened) {
        report(opened.error().message, false);
        return nullptr;
    }
    if (options_.setUp) {
        options_.setUp(*opened);
    }
    db_ = std::move(*opened);
    identity_ = identityOf(options_.path);
    problem_.reset();
    reported_.reset();
    ++generation_;
    return &*db_;
}

} // namespace tolva
