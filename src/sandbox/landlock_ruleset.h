#pragma once

#include <QString>
#include <cstdint>
#include <expected>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace tolva {

// A set of the kernel's Landlock rules that bound where a process may write, made
// in the parent and applied by a child to itself between fork and exec. Every
// write right the running kernel's interface version knows is handled, and
// reading files where asked; listing folders, running programs, the network and
// the rest are left as they were. Rules add what may be written (or read)
// beneath a folder or to one file; a confined process and everything it starts
// can write (or read) nowhere else, whatever its user may do. From interface
// version 6 on it is scoped as well: a confined process can neither connect to
// an abstract socket nor signal a process that was made outside its confinement.
// Move-only; owns the ruleset's file descriptor, which is not inherited by exec.
class LandlockRuleset {
public:
    // The Landlock interface version the kernel offers, or why it offers none
    // (an old kernel, Landlock left out or disabled at boot).
    static std::expected<int, QString> abiVersion();

    // A ruleset for interface version `abi` (1 or later) that allows no write
    // yet, and with `boundsReads` no file read either.
    static std::expected<LandlockRuleset, QString> create(int abi, bool boundsReads);
    // Whether interface version `abi` scopes abstract sockets and signals.
    static bool scopes(int abi) { return abi >= 6; }

    LandlockRuleset(LandlockRuleset&& other) noexcept;
    LandlockRuleset& operator=(LandlockRuleset&& other) noexcept;
    LandlockRuleset(const LandlockRuleset&) = delete;
    LandlockRuleset& operator=(const LandlockRuleset&) = delete;
    ~LandlockRuleset();

    // Allows every write and read beneath `path` (a folder) or to it (any other
    // file). The rule holds the file the path names when it is added: a link is
    // followed.
    std::expected<void, QString> allowWrites(const QString& path);
    // Allows reading files beneath `path` or the file itself. A link is not
    // followed: what it leads to is read only where a rule of its own allows.
    std::expected<void, QString> allowReads(const QString& path);

    // Confines the calling process: no new privileges, then the rules. Only
    // async-signal-safe calls, for a child between fork and exec. Zero, or the
    // errno of the step that failed.
    int restrictSelf() const noexcept;

    // The ruleset's file descriptor, for a child that hands the ruleset on to
    // the program that applies it (which closes it); -1 once moved from.
    int descriptor() const { return descriptor_; }
    // The write rights the ruleset handles, as a rule beneath a folder grants
    // them all (reading with them); and the read rights it handles (none when
    // it leaves reading as it was).
    std::uint64_t folderWriteRights() const;
    std::uint64_t readRights() const;
    // The files the write rules hold, by device and inode, in the order added:
    // what a rule grants is the file its path named when it was added, which is
    // what a ruleset made ahead of its use is checked by.
    const std::vector<std::pair<dev_t, ino_t>>& writeTargets() const { return writeTargets_; }

private:
    LandlockRuleset(int descriptor, std::uint64_t handled) : descriptor_(descriptor), handled_(handled) {}
    // The file the rule holds, once added.
    std::expected<std::pair<dev_t, ino_t>, QString>
    allow(const QString& path, int openFlags, std::uint64_t folderRights, std::uint64_t fileRights);

    int descriptor_ = -1;
    std::uint64_t handled_ = 0;
    std::vector<std::pair<dev_t, ino_t>> writeTargets_;
};

} // namespace tolva
