#pragma once

#include "sandbox/confinement_sandbox.h"

#include <QList>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSocketNotifier>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <optional>
#include <sys/types.h>

namespace tolva {

// A confined run's sandbox made ahead of its run: the helper started in its
// namespaces and mounts, blocked on a read of its channel until the run is
// handed to it (spare_run.h), so that the start that takes it pays for the
// program's own start alone. It runs nothing, writes nothing and takes no
// processor time until then. It is taken only by a start whose sandbox
// options are the very ones it was made with, while each place they mount
// names the file it named when it was made: a folder swapped since (a hooks
// folder for a fresh one, say) would stand in the sandbox where the one
// made read-only stood. The ruleset, the program, its environment and its
// working folder are the start's own, handed over with the run. Dropped (its
// processes killed and reaped) when it is not taken. Without it confinement
// adds 8.4 ms to a start of `true` instead of 2.8 (median 7.8 instead of 2.4;
// bench/command_confinement_bench.cpp, BM_StartTrueConfinedBesideUnconfined/
// network:0, release, machine loaded at once its cores).
class SpareSandbox {
public:
    // What the child does between fork and exec for any run: async-signal-safe.
    using ChildSetUp = void (*)() noexcept;

    // Starts the sandbox of `mounts` ahead, made by `maker`'s helper itself
    // (none made by bubblewrap); none where it could not be started.
    static std::unique_ptr<SpareSandbox> make(const ConfinementSandbox::Maker& maker,
                                              const QStringList& mounts, ChildSetUp setUp);
    ~SpareSandbox();
    SpareSandbox(const SpareSandbox&) = delete;
    SpareSandbox& operator=(const SpareSandbox&) = delete;

    // Whether it serves a start whose sandbox is `mounts`, now.
    bool serves(const QStringList& mounts) const;

    // A program's environment as the channel carries it: each variable's
    // bytes, ended by a null.
    struct Environment {
        QByteArray text;
        std::uint32_t variables = 0;
        static Environment of(const QProcessEnvironment& environment);
    };
    struct Run {
        // The writing end of the run's report and its ruleset.
        int report = -1;
        int ruleset = -1;
        // The helper's arguments from the first rule of the sandbox's own
        // mounts on, the program's vector last.
        QStringList helperArguments;
        QString workingFolder;
        Environment environment;
    };
    // What runs a run handed over.
    using Taken = SandboxedProcess;
    // Hands `spare` its run: what runs it from now on, or none where the
    // spare is gone (the start is made afresh then).
    static std::optional<Taken> hand(std::unique_ptr<SpareSandbox> spare, const Run& run);

    // Which file a path of its mounts named.
    using Place = FilePlace;

private:
    friend class SpareSandboxes;
    SpareSandbox() = default;
    void drop();
    // Moved to another thread with its notifiers on, the process would have
    // each turned on again there by an event posted to that thread, which
    // wakes the application while the run the spare was made during is under
    // way. They are turned off before the move and on when the spare is
    // handed its run (nothing comes from the sandbox before). A spare whose
    // sandbox ended meanwhile fails its hand-off and is dropped.
    void quietWhileMoved();

    std::unique_ptr<QProcess> process_;
    int channel_ = -1;
    QStringList mounts_;
    // What each place the mounts name named when the sandbox was made.
    QList<Place> places_;
    // The process's own notifiers, off until the run is handed over; the
    // process owns them.
    QList<QPointer<QSocketNotifier>> quieted_;
};

// Where a confinement keeps its spares between starts: two for the mounts of
// the last start, asked for and taken on the application's own thread and
// made on a thread of its own, dropped when the application quits.
class SpareSandboxes {
public:
    SpareSandboxes();
    ~SpareSandboxes();
    SpareSandboxes(const SpareSandboxes&) = delete;
    SpareSandboxes& operator=(const SpareSandboxes&) = delete;

    // The spare for a start of `mounts`, which no other start gets; one kept
    // that does not serve it is dropped.
    std::unique_ptr<SpareSandbox> take(const QStringList& mounts);
    // Makes the spares for the next starts of `mounts`, as many as are not
    // kept or being made for them already.
    void prepare(const ConfinementSandbox::Maker& maker, const QStringList& mounts,
                 SpareSandbox::ChildSetUp setUp);
    // `environment` as a run carries it.
    static SpareSandbox::Environment encoded(const QProcessEnvironment& environment);

private:
    struct Slot;
    std::shared_ptr<Slot> slot_;
};

} // namespace tolva
