#pragma once

#include <QString>
#include <QStringList>
#include <expected>
#include <memory>
#include <optional>

namespace tolva {

class HeldFolder;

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
// keys, tokens and policy: a read there, or of a folder that holds it. Every
// other read is told by where it really reads: inside the project or the
// private temporary folder (free, as for writes), in one of the places that
// hold the user's credentials (CredentialPlaces) or a folder that holds one,
// or elsewhere; what the user's policy lets each do is the gate's to decide.
//
// Both sides are judged where they really are: a target is resolved as the tools
// resolve their path arguments and then through symbolic links (a link that leads
// to something not yet there included), and so is every place above, so neither a
// link into ~/.tolva nor ~/.tolva being a link opens a way around the judgement.
// Where the places and the targets lead is learnt once and kept while the system
// reports no change to them or to a folder above them. Thread-safe.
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

    // Where a read really reads, and what it reaches there.
    struct Read {
        enum class Reach {
            // Inside the project or the private temporary folder.
            free,
            // Anywhere else but a credential place.
            outside,
            // A place of the user's credentials, something in it, or a folder
            // that holds one.
            credentials,
        };
        // The place as it really is (links resolved).
        QString place;
        Reach reach = Reach::free;
        // For credentials, the credential place reached, as the table names it
        // or where it really is.
        QString credentialPlace;
        bool operator==(const Read&) const = default;
    };

    // Where a target really is (links followed, as realPath() follows them) and
    // whether something is there.
    struct Located {
        QString path;
        bool exists = false;
    };

    class Now;

    LocationJudge();
    ~LocationJudge();
    LocationJudge(const LocationJudge&) = delete;
    LocationJudge& operator=(const LocationJudge&) = delete;

    // The places as they stand now, for the judgements of one call in `project`
    // (empty: none). What changed since the last call is learnt here, once; the
    // judgements are then made from what it found.
    Now now(const QString& project);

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

// The places of one call as they stood when LocationJudge::now() looked. A
// target is looked up once in a while, and then known while nothing on the way
// to it is reported to change.
class LocationJudge::Now {
public:
    // Where `target` really is.
    Located located(const QString& target) const;

    // Where a write of `target` lands. `target` is absolute. `wholeTree`: the call
    // acts on everything below a folder there.
    Verdict write(const QString& target, bool wholeTree) const;

    // Where a read of `target` (absolute) really reads and what it reaches, or
    // why it is refused whatever the policy says (Tolva's data folder).
    std::expected<Read, QString> read(const QString& target) const;

    // The folder at `path` held open where it stood: the root, or a free area
    // where it really is. What lies beneath it is reached from it without a
    // link on the way. None for another folder, or one that could not be held.
    std::shared_ptr<const HeldFolder> held(const QString& path) const;

private:
    friend class LocationJudge;
    friend class LocationJudge::Places;
    struct Standing;
    Now(Places& places, std::shared_ptr<const Standing> standing)
        : places_(&places), standing_(std::move(standing)) {}

    Places* places_;
    std::shared_ptr<const Standing> standing_;
};

} // namespace tolva
