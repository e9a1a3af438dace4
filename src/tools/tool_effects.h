#pragma once

#include "tools/tool_definitions.h"

#include <QSet>
#include <QString>
#include <QStringView>
#include <array>
#include <optional>
#include <span>
#include <string_view>

namespace tolva {

// What running a tool can do to the world: the one table the dispatcher's gate
// judges every call from (the programs it starts, the paths it writes and reads,
// where it sends requests), and what the other gates (the autonomous daemon's
// approval, the conscience check) and the retry rule go by.
namespace ToolEffects {

enum class Effect {
    // Only reads and reports: files, repositories, processes, devices, remote
    // services and stored agent state stay as they were, nothing is sent or
    // started on the user's behalf, and no stored secret is handed over.
    readOnly,
    // Everything else, including running commands or project code, installing,
    // deploying, sending requests that may change a remote service, opening
    // applications, writing the agent's own memory and reading the keychain.
    changing,
};

// How a tool starts programs.
enum class Starts {
    nothing,
    // Fixed system programs with fixed arguments, run on what the call reads
    // (find, grep, ps, tar for a listing): the tool's own means, not decided by
    // the exec policy.
    utilities,
    // Programs the exec policy decides about, each start named by the executor
    // before anything runs (ToolExecutor::plannedStarts) or, for a tool that does
    // not, the programs listed in the entry.
    programs,
    // The command line the model gives under "command": the policy decides about
    // the program it starts.
    commandLine,
};

// How the paths a tool writes follow from its arguments.
enum class Targets {
    // Every key in `writes`, each a path or a list of paths.
    keys,
    // The first key in `writes` that the call gives, else `fallback`.
    firstGiven,
    // `writes[0]` with the text under `flag` appended, or `fallback` without one:
    // a copy beside the file.
    beside,
    // `writes[1]` when the call gives it, else `writes[0]`: rewritten in place.
    inPlaceUnlessOutput,
    // `writes[0]`, only when the call sets the flag `flag`.
    whenFlag,
    // The members of the archive under "path", extracted into `writes[0]`, as a
    // listing before the extraction shows them.
    archiveMembers,
    // The files of the repository that the git command changes, as git reports
    // them against the target before it runs.
    gitChanges,
};

// Where a tool sends a request.
enum class Reaches {
    nowhere,
    // Hosts the tool chooses itself (a search engine, a vendor's service).
    ownServices,
    // The web address under `url` (http, https, ws or wss), judged by where its
    // host name leads; a file address there is a read of that file.
    webAddress,
};

struct Entry {
    std::u16string_view name;
    Effect effect;
    Starts starts = Starts::nothing;
    // The programs the tool may start, by the names the program-path table knows,
    // separated by spaces; "*" where a project file names the program
    // (node_modules/.bin, a git hook). For the record and for the starts check.
    std::u16string_view programs = {};
    // What a project may decide of those starts, for people reading the table.
    std::u16string_view decidedBy = {};
    // The argument keys naming what the call writes, read by `targets`.
    std::array<std::u16string_view, 2> writes = {};
    Targets targets = Targets::keys;
    // The argument keys naming files or folders whose content the call reads.
    std::array<std::u16string_view, 3> reads = {};
    // The flag or suffix key of `targets`, and the default target (of a tool
    // that writes nothing, the default of what it reads).
    std::u16string_view flag = {};
    std::u16string_view fallback = {};
    Reaches reaches = Reaches::nowhere;
    // The part of the agent's own state the tool changes ("goals", "lessons"),
    // which is Tolva's state like its files: every such call is asked about.
    std::u16string_view state = {};
};

// A built-in tool's row of the table: its effects, and how the settings list
// shows it: its category (none for a tool shown under utilities without
// belonging there) and its own icon, if it has one. The row is the tool's place
// in the catalogue; a tool without one is not offered, and so cannot run.
struct Row {
    Entry effects;
    std::optional<ToolDefinitions::ToolCategory> category;
    const char16_t* icon = nullptr;
};

// Every built-in tool, in catalogue order: the order the model is offered them.
std::span<const Row> rows();

// The effects of every built-in tool, in catalogue order.
std::span<const Entry> table();

// The entry of a built-in tool; nothing for any other name (an MCP tool's among
// them, which counts as changing: nothing is known about what it does).
const Entry* entry(QStringView name);

// The effect of a built-in tool; any other name counts as changing.
Effect effect(QStringView name);
inline bool isReadOnly(const Entry* entry) {
    return entry && entry->effect == Effect::readOnly;
}
inline bool isReadOnly(QStringView name) {
    return isReadOnly(entry(name));
}

// Read-only tools that still send what they are given off the machine (a query,
// an address, a host name): an autonomous run asks the user before each.
bool sendsOffMachine(QStringView name);

// Tools whose executors start their programs confined (where confinement is on):
// only for these is there a confinement a user could lift for one run. Others
// hand their work to a service or a desktop program that runs as the user anyway.
bool confinesStarts(QStringView name);

// The narrow set of 18 tools that change files, repositories, packages,
// containers or agent state, as the engine has always named them. The gates use
// the full classification above; this set stays for the readers that want it.
const QSet<QString>& mutatingToolNames();

} // namespace ToolEffects

} // namespace tolva
