#pragma once

#include <QString>
#include <QStringList>
#include <expected>
#include <memory>
#include <optional>

namespace tolva {

// Judges the places a tool call writes and reads by where they really land.
//
// Writes are judged as an allowlist: a write lands freely only inside the project
// folder (never in its .git or .tolva folder, nor in the .git of a repository
// nested in it) and inside the private temporary
// folder, neither of which may be the home folder or a folder above it.
// Everything else is asked about; Tolva's own state (~/.tolva,
// $XDG_CONFIG_HOME/Tolva, $XDG_DATA_HOME/Tolva, the vault within them) and the
// agent's identity files anywhere (SOUL.md, MIND.md, .tolva/skills, skills/skill-*
// folders, by name and without regard to letter case) are named as such. A folder
// written as a whole (removed, moved, rewritten) is judged by what it holds too,
// so removing the project asks because it holds .git.
//
// Reads are refused where they would reach Tolva's data folder, which holds its
// keys, tokens and policy: a read there, or of a folder that holds it.
//
// Both sides are judged where they really are: a target is resolved as the tools
// resolve their path arguments and then through symbolic links (a link that leads
// to something not yet there included), and so is every place above, so neither a
// link into ~/.tolva nor ~/.tolva being a link opens a way around the judgement.
// Where the places lead is learnt once and kept while the system reports no change
// to them or to a folder above them. Thread-safe.
class LocationJudge {
public:
    // Folders larger than this are not searched through: they count as holding an
    // identity file.
    static constexpr qsizetype kFolderEntryLimit = 20000;

    enum class Landing {
        // Inside the project (outside .git and .tolva) or the private temporary folder.
        free,
        // Anywhere else: the rest of HOME, other folders, the project's .git and .tolva.
        outside,
        // Tolva's own state, or an identity file of the agent.
        tolvaState,
    };

    struct Verdict {
        Landing landing = Landing::free;
        // The place as it really is (links resolved), which the approval names.
        QString place;
        // For a free landing, the free folder it lies in, as it really is: what is
        // then written is opened beneath it.
        QString area;
        bool operator==(const Verdict&) const = default;
    };

    LocationJudge();
    ~LocationJudge();
    LocationJudge(const LocationJudge&) = delete;
    LocationJudge& operator=(const LocationJudge&) = delete;

    // Where a target really is (links followed, as realPath() follows them) and
    // whether something is there: found once for all the judgements of one call.
    struct Located {
        QString path;
        bool exists = false;
    };
    static Located located(const QString& target);

    // Where a write of `target` lands for a run in `project` (empty: none). `target`
    // is absolute. `wholeTree`: the call acts on everything below a folder there.
    Verdict write(const QString& target, const QString& project, bool wholeTree) const {
        return write(target, project, wholeTree, located(target));
    }
    // The same with where `target` really is already found.
    Verdict write(const QString& target, const QString& project, bool wholeTree, const Located& real) const;

    // Where a read of `target` (absolute) in a run in `project` really reads, or
    // why it is refused.
    std::expected<QString, QString> read(const QString& target, const QString& project) const {
        return read(target, project, located(target));
    }
    // The same with where `target` really is already found.
    std::expected<QString, QString> read(const QString& target, const QString& project,
                                         const Located& real) const;

    // `path` (absolute) with every symbolic link along it followed, as the system
    // follows them; components past the first missing one are taken as they stand.
    static QString realPath(const QString& path);

    // Whether an absolute path without "." and ".." components names an identity
    // file of the agent.
    static bool isIdentityPath(const QString& path);

private:
    class Places;
    std::unique_ptr<Places> places_;
};

} // namespace tolva
