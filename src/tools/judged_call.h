#pragma once

#include "tools/offered_tools.h"

#include <QHostAddress>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <memory>
#include <optional>

namespace tolva {

class HeldFolder;

// One program a tool call starts, as the gate judges it and the executor then
// starts it: nothing about it is looked up again in between.
struct ProgramStart {
    // The program's absolute path. For a command line, the program its first word
    // names (the word itself when no such program was found).
    QString program;
    // The argument vector, one element per argument.
    QStringList arguments;
    // The process's current folder when absent.
    std::optional<QString> workingDirectory;
    // Set when a file the call does not show decides what runs, in the words the
    // approval uses: "runs this project's Makefile".
    QString decidedBy;
    // A command line the model wrote, run by the shell with `program` standing for
    // its first word.
    std::optional<QString> commandLine;
    // The path allowlist entries are matched against, and the canonical path that
    // "allow always" stores. None where no entry may speak for the start (a
    // command line that runs more than one program, say).
    std::optional<QString> coveredPath;
    std::optional<QString> canonicalPath;
    // The project whose files decide what the program does (its scripts, its
    // Makefile): an allowlist entry "always" stores for the start speaks for the
    // program in that project only. None where nothing of a project decides.
    std::optional<QString> decidingProject;

    bool operator==(const ProgramStart&) const = default;
};

// Where a call sends a request, with the addresses its host name stood for when
// the gate looked; the request goes to one of those and to no other.
struct NetworkDestination {
    QUrl url;
    QList<QHostAddress> addresses;

    bool operator==(const NetworkDestination&) const = default;
};

// A path argument of the call where the gate judged it, held open: the deepest
// folder of it that was there, reached without following a link, and the rest
// of the path below that folder (folders not made yet, and the item's name). The
// executor opens the rest beneath the folder without following links, so what
// it reaches is what was judged, whatever a link was turned into meanwhile.
struct OpenedPlace {
    enum class Reach {
        // Through a last link to what it leads to: what is read or written.
        followed,
        // The item itself, a link as a link: what is removed, moved or copied.
        item,
    };
    // As the tools resolve the argument, absolute and clean: what the executor
    // finds the place by.
    QString path;
    Reach reach = Reach::followed;
    // Where it really is, as judged.
    QString real;
    std::shared_ptr<const HeldFolder> folder;
    QString rest;

    bool operator==(const OpenedPlace&) const = default;
};

// A call of an MCP server's tool, which may do anything the server reaches: it
// is judged as a whole, by the server and the tool.
struct McpToolUse {
    McpToolRoute route;
    QJsonObject arguments;

    bool operator==(const McpToolUse&) const = default;
};

// What the gate let one call do. The executor starts exactly these programs,
// connects only to these addresses and extracts exactly these members.
struct JudgedCall {
    QList<ProgramStart> programs;
    // The places the call writes and reads, absolute, as the tools resolve their
    // path arguments.
    QStringList writes;
    QStringList reads;
    // For a changing call, the places it writes where they really are (links
    // resolved), each once, and those it only reads, for the conscience, which
    // goes by them.
    QStringList places;
    QStringList placesRead;
    std::optional<NetworkDestination> destination;
    // The call's path arguments, held where they were judged; absent when no gate
    // held them (the executor then finds the places itself).
    std::optional<QList<OpenedPlace>> opened;
    // An archive's members, as listed before it was extracted.
    QStringList archiveMembers;
    // The MCP tool the call runs, set by the dispatcher for a tool it routes to
    // a server.
    std::optional<McpToolUse> mcpTool;
    // The user answered "run unconfined once" for the call's one program start:
    // the children made for this call run without confinement. Only the gate
    // sets it, from that answer; nothing of the call's arguments reaches it.
    bool unconfinedOnce = false;
    // The call only reads, starts only the programs its entry names and sends
    // nothing anywhere (the effect table): its children need no network, and
    // their sandbox gets none.
    bool offline = false;
    // The call's command line makes the project's repository (`git init` where
    // the project holds none), which is judged as a write of its ".git": its
    // children may make it, and their sandbox has no placeholder there. Only
    // the gate sets it, with that write.
    bool makesRepository = false;

    bool operator==(const JudgedCall&) const = default;
};

} // namespace tolva
