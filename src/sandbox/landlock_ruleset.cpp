/*
 * Builds a Landlock ruleset with raw system calls and applies it to the calling process. create()
 * fixes the handled rights from the interface version, and allowWrites() and allowReads() both go
 * through allow(), which cuts each rule down to those rights before the kernel sees it. Rules have
 * to be added before restrictSelf(), since a process already confined gains nothing from a rule
 * added later. Earlier failures come back as text naming the step; restrictSelf() gives a bare
 * errno, as building a string could allocate.
 */
#include "sandbox/landlock_ruleset.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/landlock.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>

namespace tolva {

namespace {

// The access rights by the interface version that brought them; the system's
// header may be older than the running kernel.
constexpr std::uint64_t kExecute = 1ULL << 0;
constexpr std::uint64_t kWriteFile = 1ULL << 1;
constexpr std::uint64_t kReadFile = 1ULL << 2;
constexpr std::uint64_t kReadDir = 1ULL << 3;
constexpr std::uint64_t kRemoveDir = 1ULL << 4;
constexpr std::uint64_t kRemoveFile = 1ULL << 5;
constexpr std::uint64_t kMakeChar = 1ULL << 6;
constexpr std::uint64_t kMakeDir = 1ULL << 7;
constexpr std::uint64_t kMakeReg = 1ULL << 8;
constexpr std::uint64_t kMakeSock = 1ULL << 9;
constexpr std::uint64_t kMakeFifo = 1ULL << 10;
constexpr std::uint64_t kMakeBlock = 1ULL << 11;
constexpr std::uint64_t kMakeSym = 1ULL << 12;
// Version 2: renaming and linking across folders.
constexpr std::uint64_t kRefer = 1ULL << 13;
// Version 3: truncating a file.
constexpr std::uint64_t kTruncate = 1ULL << 14;
// Later versions add device control calls and the network, neither of which
// bounds a write to a place: they stay unhandled, so unchanged.

// Version 6: what a confined process may reach outside its confinement.
constexpr std::uint64_t kScopeAbstractUnixSocket = 1ULL << 0;
constexpr std::uint64_t kScopeSignal = 1ULL << 1;

// The kernel refuses a rule on a non-folder that carries folder-only rights, such as making or
// removing entries, so files get this shorter set.
constexpr std::uint64_t kFileWrites = kWriteFile | kTruncate;
constexpr std::uint64_t kFolderWrites = kWriteFile | kRemoveDir | kRemoveFile | kMakeChar | kMakeDir |
                                        kMakeReg | kMakeSock | kMakeFifo | kMakeBlock | kMakeSym | kRefer |
                                        kTruncate;
static_assert((kFolderWrites & (kExecute | kReadFile | kReadDir)) == 0, "reads stay unconfined");

// The write rights interface version `abi` handles.
std::uint64_t writeRights(int abi) {
    // The kernel refuses a ruleset that names a right it does not know, so the two newer ones are
    // taken out first and put back by version: 1 gets neither, 2 gets kRefer alone, 3 and later
    // get both.
    std::uint64_t rights = kFolderWrites & ~(kRefer | kTruncate);
    if (abi >= 2) {
        rights |= kRefer;
    }
    if (abi >= 3) {
        rights |= kTruncate;
    }
    return rights;
}

// Passed to the kernel as raw bytes, so field order and widths are part of the call: three 64-bit
// fields, 24 bytes in all.
struct RulesetAttributes {
    std::uint64_t handledAccessFs;
    std::uint64_t handledAccessNet;
    std::uint64_t scoped;
};
// The size an older kernel takes: it refuses fields it does not know.
constexpr std::size_t kFsOnlyAttributes = sizeof(std::uint64_t);

// Packed to 12 bytes, the layout the kernel reads; otherwise the compiler would pad the struct to
// 16.
struct PathBeneathAttributes {
    std::uint64_t allowedAccess;
    std::int32_t parentFd;
} __attribute__((packed));

constexpr int kRuleTypePathBeneath = 1;
constexpr unsigned kCreateRulesetVersion = 1U << 0;

QString failedStep(const char* step, int error) {
    return QStringLiteral("%1 failed: %2")
        .arg(QString::fromLatin1(step), QString::fromLocal8Bit(std::strerror(error)));
}

} // namespace

std::expected<int, QString> LandlockRuleset::abiVersion() {
    // With this flag, a null pointer and size 0, the call returns the version number and makes no
    // ruleset, so there is no descriptor to close.
    const long version = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, kCreateRulesetVersion);
    if (version >= 1) {
        return int(version);
    }
    const int error = errno;
    if (error == ENOSYS) {
        return std::unexpected(
            QStringLiteral("this kernel has no Landlock (it is older than 5.13 or was built "
                           "without it)"));
    }
    if (error == EOPNOTSUPP) {
        return std::unexpected(QStringLiteral("Landlock is disabled in this kernel's boot settings"));
    }
    return std::unexpected(failedStep("asking for the Landlock version", error));
}

std::expected<LandlockRuleset, QString> LandlockRuleset::create(int abi, bool boundsReads) {
    const RulesetAttributes attributes{.handledAccessFs = writeRights(abi) | (boundsReads ? kReadFile : 0),
                                       .handledAccessNet = 0,
                                       .scoped = scopes(abi) ? kScopeAbstractUnixSocket | kScopeSignal : 0};
    // Version 3 passes 8 bytes and version 6 passes all 24. Versions 4 and 5 also pass 8, which
    // leaves the network unhandled just as a zero would.
    const std::size_t size = scopes(abi) ? sizeof attributes : kFsOnlyAttributes;
    const long descriptor = ::syscall(SYS_landlock_create_ruleset, &attributes, size, 0U);
    if (descriptor < 0) {
        return std::unexpected(failedStep("making a Landlock ruleset", errno));
    }
    return LandlockRuleset(int(descriptor), attributes.handledAccessFs);
}

LandlockRuleset::LandlockRuleset(LandlockRuleset&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)), handled_(other.handled_),
      writeTargets_(std::move(other.writeTargets_)) {}

LandlockRuleset& LandlockRuleset::operator=(LandlockRuleset&& other) noexcept {
    if (this != &other) {
        if (descriptor_ >= 0) {
            ::close(descriptor_);
        }
        descriptor_ = std::exchange(other.descriptor_, -1);
        handled_ = other.handled_;
        writeTargets_ = std::move(other.writeTargets_);
    }
    return *this;
}

LandlockRuleset::~LandlockRuleset() {
    if (descriptor_ >= 0) {
        ::close(descriptor_);
    }
}

std::uint64_t LandlockRuleset::folderWriteRights() const {
    return handled_ & (kFolderWrites | kReadFile);
}

std::uint64_t LandlockRuleset::readRights() const {
    return handled_ & kReadFile;
}

std::expected<void, QString> LandlockRuleset::allowWrites(const QString& path) {
    std::expected<std::pair<dev_t, ino_t>, QString> target =
        allow(path, 0, kFolderWrites | kReadFile, kFileWrites | kReadFile);
    if (!target) {
        return std::unexpected(std::move(target).error());
    }
    writeTargets_.push_back(*target);
    return {};
}

std::expected<void, QString> LandlockRuleset::allowReads(const QString& path) {
    // The kernel refuses a rule that grants nothing, and here the mask would leave nothing; such a
    // ruleset does not bound reads anyway.
    if ((handled_ & kReadFile) == 0) {
        return {};
    }
    // Together with O_PATH, O_NOFOLLOW does not fail on a link: it opens the link itself, and the
    // rule is put on that.
    const std::expected<std::pair<dev_t, ino_t>, QString> target =
        allow(path, O_NOFOLLOW, kReadFile, kReadFile);
    if (!target) {
        return std::unexpected(target.error());
    }
    return {};
}

std::expected<std::pair<dev_t, ino_t>, QString> LandlockRuleset::allow(const QString& path, int openFlags,
                                                                       std::uint64_t folderRights,
                                                                       std::uint64_t fileRights) {
    const int place = ::open(QFile::encodeName(path).constData(), O_PATH | O_CLOEXEC | openFlags);
    if (place < 0) {
        return std::unexpected(failedStep("opening", errno) + QStringLiteral(" (%1)").arg(path));
    }
    struct stat status{};
    const bool folder = ::fstat(place, &status) == 0 && S_ISDIR(status.st_mode);
    // A right the ruleset does not handle makes the kernel refuse the rule. At version 1 without
    // read bounds, a file's write rule shrinks from kWriteFile, kTruncate and kReadFile to
    // kWriteFile alone.
    const PathBeneathAttributes rule{.allowedAccess = handled_ & (folder ? folderRights : fileRights),
                                     .parentFd = place};
    const long added = ::syscall(SYS_landlock_add_rule, descriptor_, kRuleTypePathBeneath, &rule, 0U);
    // Taken before close(), which may overwrite errno. The ruleset keeps its own hold on the file,
    // so the descriptor is not needed after the call.
    const int error = errno;
    ::close(place);
    if (added != 0) {
        return std::unexpected(failedStep("adding a Landlock rule", error) +
                               QStringLiteral(" (%1)").arg(path));
    }
    return std::pair{status.st_dev, status.st_ino};
}

int LandlockRuleset::restrictSelf() const noexcept {
    // Comes first because the kernel refuses to apply a ruleset to an unprivileged process that
    // could still gain privileges.
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
        return errno;
    }
    if (::syscall(SYS_landlock_restrict_self, descriptor_, 0U) != 0) {
        return errno;
    }
    return 0;
}

} // namespace tolva
