#pragma once

#include <QSet>
#include <QString>
#include <QStringView>

#include <span>
#include <string_view>

namespace tolva {

// What running a tool can do to the world, for the gates that stand before a
// changing call (the autonomous daemon's approval, the conscience check) and for
// deciding which failed calls may simply be run again.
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

struct Entry {
    std::u16string_view name;
    Effect effect;
};

// Every built-in tool of the catalogue with its effect, in catalogue order.
std::span<const Entry> table();

// The effect of a built-in tool. Any other name, an MCP tool's among them, counts
// as changing: nothing is known about what it does.
Effect effect(QStringView name);
inline bool isReadOnly(QStringView name) {
    return effect(name) == Effect::readOnly;
}

// Read-only tools that still send what they are given off the machine (a query,
// an address, a host name): an autonomous run asks the user before each.
bool sendsOffMachine(QStringView name);

// The narrow set of 18 tools that change files, repositories, packages,
// containers or agent state, as the engine has always named them. The gates use
// the full classification above; this set stays for the readers that want it.
const QSet<QString>& mutatingToolNames();

} // namespace ToolEffects

} // namespace tolva
