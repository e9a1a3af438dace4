/*
 * Decides whether a child has to run confined and builds the Landlock rules for it. prepare() asks
 * the setting and the probed kernel support, collects the places to write, hide and read, and
 * turns them into a ruleset. The child applies the result through a ConfinementFailurePipe right
 * before exec, and the parent hears through the same pipe if that failed. The pipe has to exist
 * before the fork, and the parent has to close its writing end before it waits.
 */
#include "tools/exec/command_confinement.h"

#include "os/paths.h"
#include "os/tolva_logger.h"
#include "os/user_defaults.h"

#include <QDir>
#include <QFileInfo>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <unistd.h>

namespace tolva {

namespace {

// Not owned: an object set here has to outlive its use through shared(). Null means the standard
// one.
std::atomic<CommandConfinement*> replacement{nullptr};

// Empty for a path that does not exist, which callers take as the sign to refuse or skip it. Links
// are resolved, so the comparisons below are between real places.
QString realPath(const QString& path) {
    return path.isEmpty() ? QString() : QFileInfo(path).canonicalFilePath();
}

// A place granted to a confined child must not hold the home folder: writes
// there are what confinement keeps from a program (start-up files, autostart
// entries, other repositories).
bool holdsHome(const QString& real) {
    // The added slash keeps a shared beginning from counting: for the home /home/ab, /home holds
    // it and /home/a does not. The root folder is tested by itself because "/" with a slash added
    // would match no path.
    const QString home = realPath(Paths::home());
    return real == u"/" || real == home || (!home.isEmpty() && home.startsWith(real + u'/'));
}

// A relative value counts as unset, so its meaning cannot depend on the current folder.
QString absoluteVariable(const char* name) {
    const QString value = qEnvironmentVariable(name);
    return QDir::isAbsolutePath(value) ? QDir::cleanPath(value) : QString();
}

// The caches package managers and build tools write while they work.
QStringList toolCaches() {
    // Entries can be empty or name folders that do not exist; writablePlaces() leaves those out.
    const QString home = Paths::home();
    const QString xdgCache = absoluteVariable("XDG_CACHE_HOME");
    return {
        xdgCache.isEmpty() ? home + QStringLiteral("/.cache") : xdgCache,
        home + QStringLiteral("/.npm"),
        home + QStringLiteral("/.cargo/registry"),
        home + QStringLiteral("/.cargo/git"),
        absoluteVariable("PIP_CACHE_DIR"),
    };
}

// The devices every program may write: the null device and the terminals; and
// the shared memory folder, which holds no file any program starts from.
const QStringList& devices() {
    static const QStringList kDevices{QStringLiteral("/dev/null"), QStringLiteral("/dev/tty"),
                                      QStringLiteral("/dev/pts"), QStringLiteral("/dev/ptmx"),
                                      QStringLiteral("/dev/shm")};
    return kDevices;
}

// What of ~/.ssh holds no secret and lets ssh reach a host with the user's agent.
bool isPublicSshFile(const QString& name) {
    return name == u"config" || name.startsWith(u"known_hosts") || name.endsWith(u".pub");
}

QString dataHome() {
    const QString xdgData = absoluteVariable("XDG_DATA_HOME");
    return xdgData.isEmpty() ? Paths::home() + QStringLiteral("/.local/share") : xdgData;
}

// `place` and every folder above it, the root folder included.
QStringList withFoldersAbove(const QString& place) {
    // /home/u/.ssh gives /home/u/.ssh, /home/u, /home and /. The loop stops short of the root,
    // which is then added once.
    QStringList folders;
    for (QString folder = place; folder != u"/" && !folder.isEmpty(); folder = QFileInfo(folder).path()) {
        folders.append(folder);
    }
    folders.append(QStringLiteral("/"));
    return folders;
}

} // namespace

ConfinementFailurePipe::ConfinementFailurePipe() {
    int ends[2] = {-1, -1};
    // Close-on-exec makes a successful exec close the child's writing end, which the parent sees
    // as the end of the pipe. Non-blocking lets failure() read without hanging when nothing was
    // written.
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
        reading_ = ends[0];
        writing_ = ends[1];
    }
}

ConfinementFailurePipe::~ConfinementFailurePipe() {
    for (const int end : {reading_, writing_}) {
        if (end >= 0) {
            ::close(end);
        }
    }
}

// Runs in the child between fork and exec. It returns when the confinement holds and otherwise
// ends the child, so exec is not reached unconfined. _exit() skips the exit handlers and buffered
// output copied from the parent.
void ConfinementFailurePipe::applyInChild(const ChildConfinement& confinement) const noexcept {
    // Without a pipe the confinement is not even tried: a failure could not be reported, so EMFILE
    // stands for it and the child ends.
    const int error = writing_ < 0 ? EMFILE : confinement.applyInChild();
    if (error == 0) {
        return;
    }
    if (writing_ >= 0) {
        [[maybe_unused]] const ssize_t written = ::write(writing_, &error, sizeof error);
    }
    ::_exit(127);
}

// The parent's copy keeps the pipe open, so without this call failure() would wait its full two
// seconds after a successful exec. The -1 keeps the destructor from closing the number again.
void ConfinementFailurePipe::closeWritingEnd() {
    if (writing_ >= 0) {
        ::close(writing_);
        writing_ = -1;
    }
}

std::optional<QString> ConfinementFailurePipe::failure(bool untilExec) const {
    if (reading_ < 0) {
        return CommandConfinement::kFailurePrefix.toString() +
               QStringLiteral("no pipe could be opened to hear from the child");
    }
    // Wakes on a reported error or when the last writing end closes, which poll() signals unasked.
    // A signal restarts the wait with the full 2000 ms.
    if (untilExec) {
        pollfd waiting{.fd = reading_, .events = POLLIN, .revents = 0};
        while (::poll(&waiting, 1, 2000) < 0 && errno == EINTR) {
        }
    }
    int error = 0;
    // End of the pipe reads 0 bytes and an open but empty pipe gives -1; both mean that no failure
    // was reported.
    if (::read(reading_, &error, sizeof error) != ssize_t(sizeof error)) {
        return std::nullopt;
    }
    return CommandConfinement::kFailurePrefix.toString() + QString::fromLocal8Bit(std::strerror(error));
}

// Runs the probe here and keeps its answer, which the later questions about support read.
CommandConfinement::CommandConfinement(UserDefaults& settings, Probe probe)
    : settings_(settings), probe_(std::move(probe)), support_(probe_()) {}

CommandConfinement& CommandConfinement::shared() {
    if (CommandConfinement* const replaced = replacement.load()) {
        return *replaced;
    }
    static CommandConfinement standard(UserDefaults::standard());
    return standard;
}

void CommandConfinement::replaceShared(CommandConfinement* confinement) {
    replacement.store(confinement);
}

std::optional<QString> CommandConfinement::unavailableReason() const {
    if (support_) {
        return std::nullopt;
    }
    return support_.error();
}

// The setting wins where it is set; unset, confinement is required where the kernel supports it.
// Set to true without support it stays required, and prepare() then gives an error instead of
// letting the command run unconfined.
bool CommandConfinement::isRequired() const {
    return settings_.boolean(kSettingKey.toString()).value_or(support_.has_value());
}

// A project folder that is missing or holds the home folder is an error, since the command is
// meant to work there. Caches and devices in the same state are skipped. An empty project folder
// is accepted and grants the other places alone.
std::expected<QStringList, QString> CommandConfinement::writablePlaces(const ConfinementScope& scope) {
    QStringList places;
    if (!scope.projectFolder.isEmpty()) {
        const QString project = realPath(scope.projectFolder);
        if (project.isEmpty()) {
            return std::unexpected(
                QStringLiteral("the project folder '%1' does not exist").arg(scope.projectFolder));
        }
        if (holdsHome(project)) {
            return std::unexpected(
                QStringLiteral(
                    "the project folder '%1' holds the home folder, so a command confined to it could "
                    "write anywhere there; open the project's own folder")
                    .arg(scope.projectFolder));
        }
        places.append(project);
    }
    if (const std::expected<QString, QString> temporary = Paths::privateTemporary()) {
        places.append(realPath(*temporary));
    }
    for (const QString& place : devices() + toolCaches()) {
        const QString real = realPath(place);
        if (!real.isEmpty() && !holdsHome(real)) {
            places.append(real);
        }
    }
    places.removeAll(QString());
    places.removeDuplicates();
    return places;
}

// Of .ssh the entries are hidden one by one, so `id_ed25519` is hidden while `id_ed25519.pub` and
// `config` stay readable.
QStringList CommandConfinement::hiddenPlaces() {
    QStringList hidden{realPath(dataHome() + QStringLiteral("/Tolva"))};
    const QString ssh = realPath(Paths::home() + QStringLiteral("/.ssh"));
    if (!ssh.isEmpty()) {
        const QStringList entries =
            QDir(ssh).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QString& entry : entries) {
            if (!isPublicSshFile(entry)) {
                hidden.append(ssh + u'/' + entry);
            }
        }
    }
    hidden.removeAll(QString());
    hidden.removeDuplicates();
    return hidden;
}

// Landlock rules grant and cannot take away below a granted folder, so whatever lies beside the
// path to a hidden place is granted instead. To hide /home/u/.ssh/key, this lists the other
// entries of .ssh, of /home/u, of /home and of /, leaving out the folders on the way. With nothing
// hidden the list is empty.
QStringList CommandConfinement::readablePlaces(const QStringList& hidden) {
    QStringList above;
    for (const QString& place : hidden) {
        above += withFoldersAbove(QFileInfo(place).path());
    }
    above.removeDuplicates();
    QStringList readable;
    for (const QString& folder : std::as_const(above)) {
        const QStringList entries =
            QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QString& entry : entries) {
            // The root is treated apart because "//home" would not match the "/home" in the two
            // lists.
            const QString place = folder == u"/" ? u'/' + entry : folder + u'/' + entry;
            if (!hidden.contains(place) && !above.contains(place)) {
                readable.append(place);
            }
        }
    }
    return readable;
}

// Null means that the command may run unconfined, a ruleset that it runs under it, and an error
// that it must not start.
std::expected<std::shared_ptr<const ChildConfinement>, QString>
CommandConfinement::prepare(const ConfinementScope& scope) const {
    if (!isRequired()) {
        return nullptr;
    }
    if (!support_) {
        return std::unexpected(support_.error());
    }
    const std::expected<QStringList, QString> places = writablePlaces(scope);
    if (!places) {
        return std::unexpected(places.error());
    }
    const QStringList hidden = hiddenPlaces();
    std::expected<LandlockRuleset, QString> rules = LandlockRuleset::create(*support_, !hidden.isEmpty());
    if (!rules) {
        return std::unexpected(rules.error());
    }
    // A place that cannot be granted for writing ends the preparation, unlike the reading rules
    // further down.
    for (const QString& place : *places) {
        if (const std::expected<void, QString> added = rules->allowWrites(place); !added) {
            return std::unexpected(added.error());
        }
    }
    for (const QString& place : readablePlaces(hidden)) {
        // An entry gone since it was listed, or one the kernel takes no rule
        // for, stays unreadable: a loss of reading, never of confinement.
        if (const std::expected<void, QString> added = rules->allowReads(place); !added) {
            qCDebug(TolvaLogger::general).noquote()
                << "A confined program cannot read" << place << added.error();
        }
    }
    const std::expected<QString, QString> temporary = Paths::privateTemporary();
    return std::make_shared<const ChildConfinement>(*std::move(rules), temporary.value_or(QString()));
}

QString CommandConfinement::noted(QString text, RunConfinement run) {
    switch (run) {
    case RunConfinement::none:
        break;
    case RunConfinement::confined:
        text += u'\n' + kConfinedNote.toString();
        break;
    case RunConfinement::unconfinedOnce:
        text += u'\n' + kUnconfinedOnceNote.toString();
        break;
    }
    return text;
}

// Removes the note that noted() adds for a confined run, and just at the very end of the text:
// "ok", a line feed and the note become "ok". Text added after the note keeps it from being found.
bool CommandConfinement::takeNote(QString& text) {
    const QString note = u'\n' + kConfinedNote.toString();
    if (!text.endsWith(note)) {
        return false;
    }
    text.chop(note.size());
    return true;
}

// The flag is static, so one message covers the whole process, whichever object is asked first.
// Nothing is logged when confinement is supported and required.
void CommandConfinement::logOnce() const {
    static std::once_flag logged;
    std::call_once(logged, [this] {
        if (const std::optional<QString> reason = unavailableReason()) {
            qCWarning(TolvaLogger::general).noquote()
                << kUnavailableTitle.toString() + QStringLiteral(": ") + *reason +
                       (isRequired()
                            ? QStringLiteral("; while ConfineCommands is on, no program a tool starts runs.")
                            : QStringLiteral("; programs the tools start run unconfined."));
        } else if (!isRequired()) {
            qCWarning(TolvaLogger::general).noquote()
                << "Programs the tools start run unconfined: the setting ConfineCommands is off.";
        }
    });
}

} // namespace tolva
