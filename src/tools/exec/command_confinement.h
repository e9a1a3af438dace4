#pragma once

#include "os/landlock_ruleset.h"
#include "tools/tool_context.h"

#include <QString>
#include <QStringList>
#include <QStringView>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

namespace tolva {

class UserDefaults;

// Whom a confined child works for: it may write in this project's folder (none
// when empty), the private temporary folder, the null and terminal devices and
// the tool caches, and nowhere else; it may read every file but Tolva's data
// folder and the private files of ~/.ssh.
struct ConfinementScope {
    QString projectFolder;
    // The user let the one start of the call run unconfined, this once: the
    // child is made without confinement, and its answer says so.
    bool unconfinedOnce = false;

    // The scope of the children one tool call makes: its project, unconfined
    // only where the gate's judgement of the call says the user answered so.
    static ConfinementScope of(const ToolContext& context) {
        return {.projectFolder = context.workingDirectory,
                .unconfinedOnce = context.judged && context.judged->unconfinedOnce};
    }

    bool operator==(const ConfinementScope&) const = default;
};

// How a tool's child ran, which the last line of its answer tells.
enum class RunConfinement {
    // As the user's own: the setting is off, or it was not made for a tool call.
    none,
    confined,
    // Without confinement because the user answered "run unconfined once".
    unconfinedOnce,
};

// The confinement made for one child, applied by the child to itself between
// fork and exec; whatever it starts inherits it.
class ChildConfinement {
public:
    ChildConfinement(LandlockRuleset rules, QString temporaryFolder)
        : rules_(std::move(rules)), temporaryFolder_(std::move(temporaryFolder)) {}

    // Zero, or the errno of the step that failed. Async-signal-safe.
    int applyInChild() const noexcept { return rules_.restrictSelf(); }
    // Where the child's TMPDIR points, so that what it writes to the temporary
    // path lands where it may; empty when there is no private temporary folder.
    const QString& temporaryFolder() const { return temporaryFolder_; }

private:
    LandlockRuleset rules_;
    QString temporaryFolder_;
};

// The pipe through which a child tells its parent that it could not apply its
// confinement (and so did not exec). The parent closes its writing end once the
// child is made; both ends close on exec.
class ConfinementFailurePipe {
public:
    ConfinementFailurePipe();
    ~ConfinementFailurePipe();
    ConfinementFailurePipe(const ConfinementFailurePipe&) = delete;
    ConfinementFailurePipe& operator=(const ConfinementFailurePipe&) = delete;

    // In the child between fork and exec: applies `confinement`, and when that
    // fails reports why and ends the child. Async-signal-safe.
    void applyInChild(const ChildConfinement& confinement) const noexcept;
    void closeWritingEnd();
    // The reason the child reported, in the runners' words; nothing when it
    // reported none. With `untilExec`, first waits (up to two seconds) for the
    // child to exec or end.
    std::optional<QString> failure(bool untilExec = false) const;

private:
    int reading_ = -1;
    int writing_ = -1;
};

// Whether and how the programs the tools start are confined: Landlock, where the
// kernel offers it, under the setting "ConfineCommands" (on by default where
// confinement is available). While the setting is on, a child that cannot be
// confined is not started; it never runs unconfined in its place.
class CommandConfinement {
public:
    static constexpr QStringView kSettingKey = u"ConfineCommands";
    static constexpr QStringView kConfinedNote =
        u"Ran confined: writes outside the project and the temporary folder are refused.";
    static constexpr QStringView kUnconfinedOnceNote =
        u"Ran unconfined at the user's request: writes outside the project and the temporary folder were "
        u"not refused this once.";
    static constexpr QStringView kUnavailableTitle = u"Confinement is not available on this system";
    static constexpr QStringView kRunsUnconfined = u"runs unconfined";
    static constexpr QStringView kFailurePrefix = u"could not confine the command: ";

    // The Landlock interface version the kernel offers, or why there is none.
    using Probe = std::function<std::expected<int, QString>()>;

    // `settings` must outlive the object; the probe is asked once, on first need.
    explicit CommandConfinement(UserDefaults& settings, Probe probe = &LandlockRuleset::abiVersion);

    // The application's: Landlock as the kernel offers it, the standard settings.
    static CommandConfinement& shared();
    // Makes `confinement` what shared() gives from now on (the application's own
    // again for none); for test executables. It must outlive every user.
    static void replaceShared(CommandConfinement* confinement);

    // The store the setting is read from and written to.
    UserDefaults& settings() const { return settings_; }

    // Why nothing can be confined on this system; nothing when Landlock is there.
    std::optional<QString> unavailableReason() const;
    // Whether the setting asks for confinement.
    bool isRequired() const;
    // Whether children are confined: required and available.
    bool confines() const { return isRequired() && !unavailableReason(); }

    // What a child working for `scope` needs to be confined: nothing when it runs
    // unconfined (the setting is off), the reason when it cannot be confined
    // while the setting is on.
    std::expected<std::shared_ptr<const ChildConfinement>, QString>
    prepare(const ConfinementScope& scope) const;

    // Where a confined child working for `scope` may write, by real paths: the
    // places that exist, each once. A project folder that is the root folder,
    // the home folder or a folder above it is refused.
    static std::expected<QStringList, QString> writablePlaces(const ConfinementScope& scope);

    // What a confined child may not read, by real paths: Tolva's data folder
    // (its MCP token and the policy) and what ~/.ssh holds but the public keys,
    // the known hosts and the configuration, which ssh needs to reach a host
    // with the user's agent.
    static QStringList hiddenPlaces();
    // Where a confined child may read so that it reads everything but
    // `hidden`: each entry of each folder above a hidden place, itself neither
    // hidden nor above one.
    static QStringList readablePlaces(const QStringList& hidden);

    // `text` with the note of how its child ran on a line of its own: the
    // confined run's, the note of a run the user let out, none for `none`.
    static QString noted(QString text, RunConfinement run);
    static QString noted(QString text, bool confined) {
        return noted(std::move(text), confined ? RunConfinement::confined : RunConfinement::none);
    }
    // Takes the confined run's note off the end of `text`; whether it was there.
    static bool takeNote(QString& text);

    // Says in the log, once per process, when children run unconfined.
    void logOnce() const;

private:
    UserDefaults& settings_;
    Probe probe_;
    std::expected<int, QString> support_;
};

} // namespace tolva
