/*
 * Replaces whole files by filling a temporary file in the target's folder and renaming it over the
 * target. There are two routes: write() works by path through QSaveFile and reports message text,
 * while HeldWrite works relative to a folder descriptor and reports errno values. A HeldWrite goes
 * from begin() through its write() calls to one commit(), and its destructor unlinks a temporary
 * file that was not put in place. Both routes use the same form of temporary name, by which
 * removeStaleTemporaries() finds what a killed process left.
 */
#include "os/atomic_file.h"

#include "os/followed_folders.h"
#include "os/held_folder.h"
#include "os/held_items.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolva::AtomicFile {

namespace {

// When this process began, on the coarse clock the kernel stamps files with: a
// file this process writes is never older, one a killed earlier process left is.
const timespec kProcessStart = [] {
    // The precise clock can run up to a tick ahead of the file stamps, so with it a file written
    // right after the start could look older than the process.
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return now;
}();

// Equal stamps count as not older, so a file from the starting tick is kept: with a start at 100 s
// 500 ns, 100 s 499 ns is older and 100 s 500 ns is not.
bool olderThanProcess(const struct stat& status) {
    const timespec& modified = status.st_mtim;
    return modified.tv_sec < kProcessStart.tv_sec ||
           (modified.tv_sec == kProcessStart.tv_sec && modified.tv_nsec < kProcessStart.tv_nsec);
}

// The suffix the writer's temporary files carry: a dot and six ASCII letters.
bool isTemporarySuffix(QStringView suffix) {
    // The size test comes first, so front() is not called on an empty view. ".aBcDeF" passes and
    // ".aBc1eF" fails on its digit; what moveAside() appends is longer than seven characters and
    // does not match.
    return suffix.size() == 7 && suffix.front() == u'.' &&
           std::all_of(suffix.begin() + 1, suffix.end(),
                       [](QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); });
}

// A file write may take fewer bytes than it was given (a full disk, the size
// limit) without saying why; the next one fails with the reason.
bool writeAll(QSaveFile& file, QByteArrayView piece) {
    while (!piece.isEmpty()) {
        const qint64 written = file.write(piece.data(), piece.size());
        if (written <= 0) {
            return false;
        }
        piece = piece.sliced(written);
    }
    return true;
}

// The temporary name QSaveFile gives, "<name>." and six letters, so
// removeStaleTemporaries() knows it; a name too long for that is shortened.
QByteArray temporaryName(const QString& name) {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    QByteArray suffix(".");
    for (int i = 0; i < 6; ++i) {
        // The subtracted 1 leaves out the string's closing NUL: bounded(52) gives an index from 0
        // to 51.
        suffix += kLetters[QRandomGenerator::global()->bounded(int(sizeof kLetters - 1))];
    }
    // Cut after encoding, because NAME_MAX counts bytes, not characters: on Linux 255 less the
    // suffix's 7 leaves 248 for the name.
    return QFile::encodeName(name).left(NAME_MAX - suffix.size()) + suffix;
}

// On false, errno holds the reason. An interrupted call is repeated with the same piece, and a
// short write goes on with the rest; a write of 0 bytes sets no errno, so ENOSPC is put there for
// the caller.
bool writeAll(int descriptor, QByteArrayView piece) {
    while (!piece.isEmpty()) {
        const ssize_t written = ::write(descriptor, piece.data(), size_t(piece.size()));
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            errno = written == 0 ? ENOSPC : errno;
            return false;
        }
        piece = piece.sliced(written);
    }
    return true;
}

std::expected<void, QString> makeFolder(const QString& folder, const QString& followed) {
    if (!followed.isEmpty()) {
        return FollowedFolders::makePath(followed, folder);
    }
    QDir().mkpath(folder); // a failure shows when the file does not open
    return {};
}

} // namespace

std::expected<void, QString> write(const QString& path, const QByteArray& bytes, const QString& followed) {
    return write(path, [&bytes](const PieceSink& sink) { return sink(bytes); }, followed);
}

std::expected<void, QString> write(const QString& path, const std::function<bool(const PieceSink&)>& produce,
                                   const QString& followed) {
    if (const auto folder = makeFolder(QFileInfo(path).absolutePath(), followed); !folder) {
        return std::unexpected(QStringLiteral("cannot write %1: %2").arg(path, folder.error()));
    }
    QSaveFile file(path);
    // Unbuffered, so a failing write (a full disk) is seen here: a buffered one
    // fails inside commit(), which replaces the target with the cut-off file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        return std::unexpected(
            QStringLiteral("cannot open %1 for writing: %2").arg(path, file.errorString()));
    }
    const bool written = produce([&file](QByteArrayView piece) { return writeAll(file, piece); });
    if (!written) {
        // Read before cancelWriting(), which puts its own error text in place of the system's.
        const QString error = file.errorString();
        file.cancelWriting();
        return std::unexpected(QStringLiteral("cannot write %1: %2").arg(path, error));
    }
    if (!file.commit()) {
        return std::unexpected(QStringLiteral("cannot replace %1: %2").arg(path, file.errorString()));
    }
    return {};
}

// `temporary` is set only while there is a temporary file for the destructor to remove. `keptMode`
// is empty when no regular file was there to take a mode from.
struct HeldWrite::State {
    HeldFolder folder;
    QByteArray name;
    QByteArray temporary;
    FileDescriptor file;
    std::optional<mode_t> keptMode;
};

HeldWrite::HeldWrite(std::unique_ptr<State> state) : state_(std::move(state)) {}

HeldWrite::HeldWrite(HeldWrite&& other) noexcept = default;

// A moved-from object has no state_, and a finished commit() has cleared `temporary`, so neither
// unlinks anything. The folder's descriptor is still usable here, as members go only after this
// body.
HeldWrite::~HeldWrite() {
    if (state_ && !state_->temporary.isEmpty()) {
        ::unlinkat(state_->folder.descriptor(), state_->temporary.constData(), 0);
    }
}

// Asks the open descriptor rather than the name, so it can be used only until commit() gives the
// descriptor up.
std::expected<struct stat, int> HeldWrite::status() const {
    struct stat status{};
    if (::fstat(state_->file.get(), &status) != 0) {
        return std::unexpected(errno);
    }
    return status;
}

std::expected<HeldWrite, int> HeldWrite::begin(const HeldFolder& folder, const QString& name) {
    if (name.isEmpty()) {
        return std::unexpected(EISDIR);
    }
    const std::expected<struct stat, int> there = HeldItems::status(folder, name);
    // ENOENT is the ordinary case of a new file; other errors end the write before anything is
    // created.
    if (!there && there.error() != ENOENT) {
        return std::unexpected(there.error());
    }
    if (there && S_ISDIR(there->st_mode)) {
        return std::unexpected(EISDIR);
    }
    // The state gets a HeldFolder of its own, so the write does not depend on how long the caller
    // keeps `folder`.
    std::expected<HeldFolder, int> own = folder.folder(QString(), false);
    if (!own) {
        return std::unexpected(own.error());
    }
    auto state = std::make_unique<State>(State{*std::move(own), QFile::encodeName(name), {}, {}, {}});
    if (there && S_ISREG(there->st_mode)) {
        // Drops the file type and keeps the permission, setuid, setgid and sticky bits: 0100640
        // becomes 0640.
        state->keptMode = there->st_mode & 07777;
    }
    // Starts as EEXIST so that the loop runs at all. Only a name clash is tried again, with up to
    // 16 names; another error ends the loop at once.
    std::expected<FileDescriptor, int> file = std::unexpected(EEXIST);
    QByteArray temporary;
    for (int attempt = 0; attempt < 16 && !file && file.error() == EEXIST; ++attempt) {
        temporary = temporaryName(name);
        // O_EXCL refuses a name that is already there. When a mode is to be kept, the file begins
        // as 0600, so others cannot read the new content before commit() sets that mode.
        file = openBeneath(state->folder.descriptor(), temporary, O_WRONLY | O_CREAT | O_EXCL,
                           state->keptMode ? S_IRUSR | S_IWUSR : 0666);
    }
    if (!file) {
        return std::unexpected(file.error());
    }
    state->temporary = temporary;
    state->file = *std::move(file);
    return HeldWrite(std::move(state));
}

std::expected<void, int> HeldWrite::write(QByteArrayView piece) {
    errno = 0;
    if (!writeAll(state_->file.get(), piece)) {
        return std::unexpected(errno != 0 ? errno : EIO);
    }
    return {};
}

std::expected<void, int> HeldWrite::commit() {
    // Set before the rename, so the file does not appear under its final name with the narrower
    // mode. fchmod() is not subject to the umask, so the old bits come back exactly.
    if (state_->keptMode && ::fchmod(state_->file.get(), *state_->keptMode) != 0) {
        return std::unexpected(errno);
    }
    // As QSaveFile does before it replaces the file; a system that cannot is no failure.
    ::fdatasync(state_->file.get());
    // release() comes first so that the descriptor is not closed a second time by its owner. After
    // EINTR Linux has already closed it, so that counts as done; other errors may be late write
    // failures and stop the rename.
    if (::close(state_->file.release()) != 0 && errno != EINTR) {
        return std::unexpected(errno);
    }
    const int folder = state_->folder.descriptor();
    // Both names are resolved from the held descriptor. A link standing at the target name is
    // itself replaced, not followed.
    if (::renameat(folder, state_->temporary.constData(), folder, state_->name.constData()) != 0) {
        return std::unexpected(errno);
    }
    // The temporary name is gone after the rename; cleared, so the destructor does not unlink a
    // file that takes that name later.
    state_->temporary.clear();
    return {};
}

std::expected<void, int> writeIn(const HeldFolder& folder, const QString& name,
                                 const std::function<bool(const PieceSink&)>& produce) {
    std::expected<HeldWrite, int> file = HeldWrite::begin(folder, name);
    if (!file) {
        return std::unexpected(file.error());
    }
    int error = 0;
    const bool produced = produce([&](QByteArrayView piece) {
        const std::expected<void, int> written = file->write(piece);
        error = written ? 0 : written.error();
        return written.has_value();
    });
    if (!produced) {
        // `error` is still 0 when `produce` gave up without a refused piece, and EIO stands in for
        // it. Returning here destroys `file`, which removes the temporary file.
        return std::unexpected(error != 0 ? error : EIO);
    }
    return file->commit();
}

std::expected<std::optional<QByteArray>, QString> read(const QString& path) {
    QFile file(path);
    if (!file.exists()) {
        // A missing file is a success without a value, distinct from an empty file, which gives an
        // empty QByteArray.
        return std::optional<QByteArray>();
    }
    if (!file.open(QIODevice::ReadOnly)) {
        return std::unexpected(QStringLiteral("cannot open %1: %2").arg(path, file.errorString()));
    }
    return std::optional<QByteArray>(file.readAll());
}

std::expected<QString, QString> moveAside(const QString& path, const QString& reason,
                                          const QLoggingCategory& category) {
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    QString target = path + QStringLiteral(".unreadable-") + stamp;
    // Two failures within one second must not collide.
    for (int n = 2; QFileInfo::exists(target); ++n) {
        // The first clash gives a name ending in "Z-2", the next one "Z-3", up to the first free
        // name.
        target = path + QStringLiteral(".unreadable-") + stamp + u'-' + QString::number(n);
    }
    // QFile::rename() does not overwrite, so a target that appeared after the check makes this
    // fail rather than lose that file.
    if (!QFile::rename(path, target)) {
        qCCritical(category).noquote() << "Could not move aside unreadable file" << path << "(" << reason
                                       << "); it will not be overwritten";
        return std::unexpected(QStringLiteral("cannot move %1 aside").arg(path));
    }
    qCWarning(category).noquote() << "Moved unreadable file" << path << "to" << target << "(" << reason
                                  << ")";
    return target;
}

int removeStaleTemporaries(const QString& path, const QLoggingCategory& category) {
    const QFileInfo target(path);
    const QString prefix = target.fileName();
    const QDir folder = target.absoluteDir();
    int removed = 0;
    // Matched by hand: a name filter would compile a regular expression, the
    // first of the process, before the first window of every start.
    QDirIterator entries(folder.path(), QDir::Files | QDir::Hidden);
    while (entries.hasNext()) {
        const QString name = entries.nextFileInfo().fileName();
        // The prefix test guards sliced(), which needs a name at least that long. For "a.json",
        // "a.json.QwErTy" goes on, while "a.json" itself leaves an empty suffix and is passed
        // over.
        if (!name.startsWith(prefix) || !isTemporarySuffix(QStringView(name).sliced(prefix.size()))) {
            continue;
        }
        const QString candidate = folder.filePath(name);
        struct stat status{};
        // lstat() looks at the entry itself, so a link with a matching name is passed over
        // whatever it points to.
        if (::lstat(QFile::encodeName(candidate).constData(), &status) != 0 || !S_ISREG(status.st_mode) ||
            !olderThanProcess(status)) {
            continue;
        }
        if (QFile::remove(candidate)) {
            ++removed;
            qCInfo(category).noquote() << "Removed the temporary file of an interrupted save:" << candidate;
        }
    }
    return removed;
}

} // namespace tolva::AtomicFile
