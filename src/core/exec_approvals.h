#pragma once

#include "core/json_coding.h"
#include "core/raw_enum.h"
#include "os/clock.h"
#include "os/date.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUuid>
#include <expected>
#include <string_view>
#include <utility>

namespace tolva {

// How freely the system_run tool may start programs. Declaration order is the
// order of the settings picker.
enum class ExecSecurityLevel { deny, ask, allowlist, allow };

template<> struct RawValues<ExecSecurityLevel> {
    static constexpr std::pair<ExecSecurityLevel, std::u16string_view> table[] = {
        {ExecSecurityLevel::deny, u"deny"},
        {ExecSecurityLevel::ask, u"ask"},
        {ExecSecurityLevel::allowlist, u"allowlist"},
        {ExecSecurityLevel::allow, u"allow"},
    };
};

// "Deny", "Ask", "Allowlist", "Allow".
QString title(ExecSecurityLevel level);
// What the level does to the programs the tools start and to MCP tools, as
// the Security tab says it.
QString description(ExecSecurityLevel level);

// One executable the policy lets through: a path, or a path pattern in which "*"
// stands for any run of characters. Identified by its pattern.
struct ExecAllowlistEntry {
    inline static const QString kSourceBalanced = QStringLiteral("preset-balanced");
    inline static const QString kSourcePermissive = QStringLiteral("preset-permissive");
    inline static const QString kSourceAlwaysAllow = QStringLiteral("always-allow");

    QString pattern;
    // Who added the entry: one of the kSource... texts.
    QString source;
    // The project folder whose files decide what the program does (its
    // package.json scripts, its Makefile): the entry speaks for the program
    // only when it runs for that project. Empty: wherever it runs.
    QString project = {};

    const QString& id() const { return pattern; }
    bool operator==(const ExecAllowlistEntry&) const = default;
};

// One tool of an MCP server that the user always allows.
struct ExecMcpToolEntry {
    // The server's id, as its configuration names it, and the server's own name
    // of the tool.
    QString server;
    QString tool;

    bool operator==(const ExecMcpToolEntry&) const = default;
};

// A place outside the project that the user always lets the tools read: a
// file, or a folder and everything beneath it, where it really is.
struct ExecReadEntry {
    QString path;

    bool operator==(const ExecReadEntry&) const = default;
};

// The whole policy as the file holds it.
struct ExecApprovalsConfig {
    qint64 version = 1;
    ExecSecurityLevel security = ExecSecurityLevel::deny;
    bool askOnMiss = true;
    // In the order the entries were added; the first match counts.
    QList<ExecAllowlistEntry> allowlist;
    // The MCP tools the user always allows, which run without a prompt.
    QList<ExecMcpToolEntry> mcpTools = {};
    // The places outside the project the user always lets the tools read.
    QList<ExecReadEntry> reads = {};

    // What a missing, unreadable or damaged file counts as: nothing runs.
    static ExecApprovalsConfig strict() { return {}; }

    bool operator==(const ExecApprovalsConfig&) const = default;
};

// The ready-made policies offered during onboarding.
enum class ExecSecurityPreset { strict, balanced, permissive };

template<> struct RawValues<ExecSecurityPreset> {
    static constexpr std::pair<ExecSecurityPreset, std::u16string_view> table[] = {
        {ExecSecurityPreset::strict, u"strict"},
        {ExecSecurityPreset::balanced, u"balanced"},
        {ExecSecurityPreset::permissive, u"permissive"},
    };
};

// The preset a new user starts from: the one onboarding marks on arrival, and
// what stands for a policy nobody ever wrote where the user is asked about
// more than programs (ExecApprovalsStorage::loadOrDefaultPreset).
inline constexpr ExecSecurityPreset kDefaultSecurityPreset = ExecSecurityPreset::balanced;

QString title(ExecSecurityPreset preset);
QString description(ExecSecurityPreset preset);
// The configuration the preset stands for. The balanced list holds only programs
// that cannot be made to start another program (no env, find or git); the
// permissive list is every balanced-source tool followed by the development tools,
// and asks on a miss as the balanced one does.
const ExecApprovalsConfig& configuration(ExecSecurityPreset preset);

// The user's answer to an approval prompt; never stored. runUnconfinedOnce lets
// the one start asked about run without confinement, this time only.
enum class SystemRunApprovalResponse { allowOnce, allowAlways, deny, runUnconfinedOnce };

// The answers a prompt offers beside "allow once" and "deny". An answer it did
// not offer counts as "allow once".
struct SystemRunApprovalOffers {
    // Not for a start no allowlist entry could speak for (a line with control
    // syntax, say).
    bool alwaysAllow = true;
    // Only where the start would run confined and a user is there to answer.
    bool unconfinedOnce = false;

    bool operator==(const SystemRunApprovalOffers&) const = default;
};

// One decision of the system_run tool, kept in memory for the session's list.
struct SystemRunHistoryEntry {
    QUuid id;
    // The command as the model gave it.
    QString command;
    QString resolvedPath;
    // Whether the command was let through.
    bool allowed = false;
    Date timestamp;
    // Let through without confinement, this once, at the user's request.
    bool unconfined = false;

    // A new entry with a fresh id, stamped with the clock's time.
    static SystemRunHistoryEntry make(QString command, QString resolvedPath, bool allowed,
                                      const Clock& clock = Clock::system());

    bool operator==(const SystemRunHistoryEntry&) const = default;
};

// What the policy says about one resolved executable.
enum class ExecPolicyDecision {
    run,    // let it through without asking
    prompt, // ask the user
    refuse, // refuse with ExecApprovalsStorage::policyRefusalMessage
};

// The policy file, exec-approvals.json in the application-support folder. It has no
// in-memory owner: every decision reads it afresh and every edit rewrites it whole,
// atomically. A file that is missing, cannot be read, does not decode, is not a
// regular file, belongs to another user or can be written by every user counts as
// the strict configuration; nothing is written back on reading.
namespace ExecApprovalsStorage {

QString fileURL();

// The policy in force; the strict configuration when the file is unusable (logged,
// unless the file is simply missing).
ExecApprovalsConfig load(const QString& path = fileURL());

// The policy in force for what is not a program start (an MCP tool): as load()
// gives it, but where no file was ever written, as for every new user, the
// default preset's, which asks, rather than the strict configuration, which
// would refuse with nobody ever asked.
ExecApprovalsConfig loadOrDefaultPreset(const QString& path = fileURL());

// Replaces the file with `config`, written as version 1. A file there that could not
// be used is moved aside first (and logged) so its content is not lost; when that
// fails nothing is written. Callers may ignore the error; it is logged.
std::expected<void, QString> save(const ExecApprovalsConfig& config, const QString& path = fileURL());

// Compact JSON with the keys "version", "security", "askOnMiss", "allowlist",
// and "mcpTools" and "reads" when they list any; an entry's "project" is
// written only when it has one, so a policy without these is stored as it
// always was.
QByteArray encode(const ExecApprovalsConfig& config);
// The four first keys required, "mcpTools", "reads" and each entry's "project"
// optional; any key order; "/" escaped or not.
Decoded<ExecApprovalsConfig> decode(const QByteArray& bytes);

// Whether `pattern` covers the executable `path`. Both are put in standard form
// first; a blank path or one containing ".." matches nothing. "*" stands for any
// run of characters, "/" and the empty run included; comparisons are exact.
bool pathMatchesPattern(const QString& path, const QString& pattern);

// Whether `pattern` covers the program at `path` as written or with the folders
// of both resolved: on a merged /usr, "/bin/ls" and "/usr/bin/ls" are one
// program, and either entry covers either path. The file names are compared as
// written, never where a link named by them leads. A blank path or one
// containing ".." matches nothing.
bool programMatchesPattern(const QString& path, const QString& pattern);

// The pattern an "allow always" answer stores for the program found at `path`:
// its folder resolved and its file name as written, which programMatchesPattern
// matches again for that path (a link's target would not be matched, as the name
// a program is started by is what counts).
QString programEntry(const QString& path);

// The decision for `resolvedPath` under `config`, each entry matched by
// programMatchesPattern(); a blank path (a line no entry may cover) matches
// none. At ask and allowlist the first matching entry lets it run; a program no
// entry matches is put to the user when askOnMiss is set and refused otherwise,
// at both levels.
// An entry with a project speaks only for a start in that folder
// (`project`, compared in standard form).
ExecPolicyDecision decide(const ExecApprovalsConfig& config, const QString& resolvedPath,
                          const QString& project = QString());

// The decision for a call of the MCP server `server`'s tool `tool`, a tool that
// may change anything: one listed in mcpTools runs at every level; any other is
// refused at deny and runs at allow, and at ask and allowlist is asked about
// when askOnMiss is set and refused when not.
ExecPolicyDecision decideMcpTool(const ExecApprovalsConfig& config, const QString& server,
                                 const QString& tool);

// The decision for a tool's read of `place` (absolute, where it really is),
// outside the project and the temporary folder: one that a reads entry covers
// (the entry, or a folder above it) runs at every level; any other is refused
// at deny and runs at allow, and at ask and allowlist is asked about when
// askOnMiss is set and refused when not. A place within `credentialPlace` (a
// place of the user's credentials) runs only where an entry within that place
// covers it, and is refused at every level otherwise: no broader entry, and no
// prompt, lets it through.
ExecPolicyDecision decideRead(const ExecApprovalsConfig& config, const QString& place,
                              const QString& credentialPlace = QString());

// `config` after an "allow always" answer: askOnMiss set, the level kept, and the
// resolved path appended as an always-allow entry (equal entries are not looked for),
// for `project` only when one is given.
ExecApprovalsConfig addingAlwaysAllow(ExecApprovalsConfig config, const QString& resolvedPath,
                                      const QString& project = QString());
// `config` after an "allow always" answer for an MCP tool: askOnMiss set and the
// tool listed.
ExecApprovalsConfig addingAlwaysAllowedMcpTool(ExecApprovalsConfig config, const ExecMcpToolEntry& tool);

// `config` after an "allow always" answer for reads of `places`: askOnMiss set
// and each place listed.
ExecApprovalsConfig addingAlwaysAllowedReads(ExecApprovalsConfig config, const QStringList& places);

// The answer when the policy refuses `toolName`'s read of `place`, outside the
// project, under `config`: why, and where the user can let it be asked about.
QString readRefusalMessage(const ExecApprovalsConfig& config, const QString& toolName, const QString& place);
// The answer when `place`, within the credential place `credentialPlace`, is
// refused: no prompt gives it, and how the user can allow it in `policyPath`.
QString credentialReadRefusalMessage(const QString& place, const QString& credentialPlace,
                                     const QString& policyPath);

// The answer when the policy refuses the MCP tool `named` ("the tool x of the
// MCP server y") under `config`: why, and where the user can let it be asked
// about, never a prompt the policy does not give.
QString mcpToolRefusalMessage(const ExecApprovalsConfig& config, const QString& named);

// The tool's answer when the policy refuses `resolvedPath`.
QString policyRefusalMessage(const QString& resolvedPath);
// The tool's answer when the user denies `resolvedPath`.
QString userDenialMessage(const QString& resolvedPath);

} // namespace ExecApprovalsStorage

} // namespace tolva
