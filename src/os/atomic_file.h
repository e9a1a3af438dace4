#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QLoggingCategory>
#include <QString>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <sys/stat.h>

namespace tolva {

class HeldFolder;

// Whole-file reads and writes for the stores. Writes go to a temporary file that
// then replaces the target, so a reader never sees half a file.
namespace AtomicFile {

// Writes `bytes` to `path`, creating missing parent folders. On failure the old
// file stays as it was and the error gives the system's reason ("No space left on
// device", "File too large"). With `followed` (the project folder a store keeps
// the file in for the user), only the folders below `followed` are made: a
// `followed` that is gone fails the write and does not come back.
std::expected<void, QString> write(const QString& path, const QByteArray& bytes,
                                   const QString& followed = {});

// Takes one piece of the file's text; false when it could not be written.
using PieceSink = std::function<bool(QByteArrayView piece)>;
// The same for a text produced in pieces, so a large one never sits in memory
// whole. `produce` hands every piece to the sink and gives false when the sink
// refused one (or it failed itself): then the old file stays.
std::expected<void, QString> write(const QString& path, const std::function<bool(const PieceSink&)>& produce,
                                   const QString& followed = {});

// A write of the file `name` (one component) of a held folder, by descriptor:
// the temporary file is made beside it and put in its place without either
// being reached through a link, so a folder swapped for a link meanwhile gets
// nothing. A file that is there keeps its mode; a new one gets 0666 less the
// umask. Failures are errno values: EISDIR when a folder is there. A write not
// committed leaves the old file as it was and removes its temporary file.
class HeldWrite {
public:
    static std::expected<HeldWrite, int> begin(const HeldFolder& folder, const QString& name);
    ~HeldWrite();
    HeldWrite(HeldWrite&& other) noexcept;
    HeldWrite& operator=(HeldWrite&&) = delete;
    HeldWrite(const HeldWrite&) = delete;
    HeldWrite& operator=(const HeldWrite&) = delete;

    std::expected<void, int> write(QByteArrayView piece);
    // The temporary file's status: what it is, so a writer that reads a folder
    // holding it can pass it over.
    std::expected<struct stat, int> status() const;
    // Syncs the file, as QSaveFile does, and puts it in the place of the old one.
    std::expected<void, int> commit();

private:
    struct State;
    explicit HeldWrite(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// The whole of such a write: `produce` hands every piece to the sink.
std::expected<void, int> writeIn(const HeldFolder& folder, const QString& name,
                                 const std::function<bool(const PieceSink&)>& produce);

// The file's bytes; no value when the file does not exist; an error when it exists
// but cannot be read.
std::expected<std::optional<QByteArray>, QString> read(const QString& path);

// Renames a file that exists but cannot be read or decoded to
// "<name>.unreadable-<UTC time>" beside it, so the next save does not overwrite the
// data in it. Logs the move (and `reason`) at warning level in `category`.
// Gives the new path, or an error when the rename failed.
std::expected<QString, QString> moveAside(const QString& path, const QString& reason,
                                          const QLoggingCategory& category);

// A write that was cut off (the process killed between writing the new file and
// putting it in place) leaves it beside `path` under the writer's temporary name,
// "<name>." and six letters. Removes those that are older than this process, so
// none is a write still going on; nothing else is touched. Gives how many went.
int removeStaleTemporaries(const QString& path, const QLoggingCategory& category);

} // namespace AtomicFile

} // namespace tolva
