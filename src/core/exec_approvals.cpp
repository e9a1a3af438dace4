#include "core/exec_approvals.h"

#include "core/standardized_path.h"
#include "os/atomic_file.h"
#include "os/paths.h"
#include "os/real_path.h"
#include "os/tolva_logger.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace tolva {

namespace {

// A policy grows one entry per "allow always"; anything this large is not one.
constexpr qint64 kMaxPolicyBytes = 4 * 1024 * 1024;

struct PresetTool {
    const char16_t* path;
    // Can be told by its arguments to start another program (env's command, find's
    // -exec, git's aliases, pager and hooks), so it would open every program to a
    // policy that only meant to allow reading.
    bool startsPrograms;
    // Not part of every distribution's base system: listed only where it is installed.
    bool onlyIfInstalled = false;
};

// The read-only programs a Linux system has; the version and search programs of
// other systems have no counterpart here under their own names.
constexpr PresetTool kBalancedSourceTools[] = {
    {u"/usr/bin/git", true},   {u"/usr/bin/which", false},         {u"/bin/ls", false},
    {u"/bin/cat", false},      {u"/usr/bin/find", true},           {u"/usr/bin/grep", false},
    {u"/usr/bin/wc", false},   {u"/usr/bin/head", false},          {u"/usr/bin/tail", false},
    {u"/usr/bin/diff", false}, {u"/usr/bin/file", false},          {u"/usr/bin/stat", false},
    {u"/usr/bin/env", true},   {u"/usr/sbin/sysctl", false, true}, {u"/usr/bin/uname", false},
};

bool presentHere(const PresetTool& tool) {
    return !tool.onlyIfInstalled || QFileInfo(QString::fromUtf16(tool.path)).isExecutable();
}

// The development tools of a Linux system, each named where the distribution
// installs it (a merged /usr resolves /bin to /usr/bin). Every other program,
// rm and sudo among them, is asked about.
constexpr const char16_t* kPermissiveTools[] = {
    u"/usr/local/bin/*", u"/usr/bin/make",   u"/usr/bin/cmake", u"/usr/bin/ninja", u"/usr/bin/gcc",
    u"/usr/bin/g++",     u"/usr/bin/cc",     u"/usr/bin/c++",   u"/usr/bin/clang", u"/usr/bin/clang++",
    u"/usr/bin/python3", u"/usr/bin/pytest", u"/usr/bin/node",  u"/usr/bin/npm",   u"/usr/bin/cargo",
    u"/usr/bin/rustc",   u"/usr/bin/go",     u"/bin/mkdir",     u"/usr/bin/touch", u"/bin/cp",
    u"/bin/mv",
};

ExecAllowlistEntry entry(const char16_t* pattern, const QString& source) {
    return ExecAllowlistEntry{QString::fromUtf16(pattern), source};
}

ExecApprovalsConfig makeBalanced() {
    ExecApprovalsConfig config{1, ExecSecurityLevel::allowlist, true, {}};
    for (const PresetTool& tool : kBalancedSourceTools) {
        if (!tool.startsPrograms && presentHere(tool)) {
            config.allowlist.append(entry(tool.path, ExecAllowlistEntry::kSourceBalanced));
        }
    }
    return config;
}

ExecApprovalsConfig makePermissive() {
    // A miss asks, as under Balanced: the list says what runs unasked, not what
    // may never run.
    ExecApprovalsConfig config{1, ExecSecurityLevel::allowlist, true, {}};
    for (const PresetTool& tool : kBalancedSourceTools) {
        if (presentHere(tool)) {
            config.allowlist.append(entry(tool.path, ExecAllowlistEntry::kSourceBalanced));
        }
    }
    for (const char16_t* pattern : kPermissiveTools) {
        config.allowlist.append(entry(pattern, ExecAllowlistEntry::kSourcePermissive));
    }
    return config;
}

Decoded<ExecAllowlistEntry> decodeEntry(const QJsonValue& value, const QString& path) {
    JsonDecoder d(value, path);
    ExecAllowlistEntry decoded{d.string(QStringLiteral("pattern")), d.string(QStringLiteral("source")),
                               d.optionalString(QStringLiteral("project")).value_or(QString())};
    return d.finish(std::move(decoded));
}

Decoded<ExecMcpToolEntry> decodeMcpTool(const QJsonValue& value, const QString& path) {
    JsonDecoder d(value, path);
    ExecMcpToolEntry decoded{d.string(QStringLiteral("server")), d.string(QStringLiteral("tool"))};
    return d.finish(std::move(decoded));
}

Decoded<ExecReadEntry> decodeRead(const QJsonValue& value, const QString& path) {
    JsonDecoder d(value, path);
    ExecReadEntry decoded{d.string(QStringLiteral("path"))};
    return d.finish(std::move(decoded));
}

// The file's bytes when it may be trusted as the user's own policy; no value when
// there is no file. Ownership is checked on the opened file, so a file swapped in
// between the check and the read cannot slip through.
std::expected<std::optional<QByteArray>, QString> readTrustedFile(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists()) {
        return std::optional<QByteArray>();
    }
    // Opening a pipe or a device could block or never end.
    if (!info.isFile()) {
        return std::unexpected(QStringLiteral("not a regular file"));
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::unexpected(QStringLiteral("cannot be opened"));
    }
    struct stat status{};
    if (::fstat(file.handle(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return std::unexpected(QStringLiteral("not a regular file"));
    }
    // Anyone who can write the policy decides what runs under this user's name.
    if (status.st_uid != ::geteuid()) {
        return std::unexpected(QStringLiteral("owned by another user"));
    }
    if ((status.st_mode & S_IWOTH) != 0) {
        return std::unexpected(QStringLiteral("writable by every user"));
    }
    if (status.st_size > kMaxPolicyBytes) {
        return std::unexpected(QStringLiteral("too large"));
    }
    QByteArray bytes = file.read(kMaxPolicyBytes + 1);
    if (file.error() != QFileDevice::NoError || bytes.size() > kMaxPolicyBytes) {
        return std::unexpected(QStringLiteral("cannot be read"));
    }
    return std::optional(std::move(bytes));
}

// Why the file at `path` cannot be used as a policy; no value when it can, or when
// there is none.
std::optional<QString> unusableReason(const QString& path) {
    const auto bytes = readTrustedFile(path);
    if (!bytes) {
        return bytes.error();
    }
    if (!*bytes) {
        return std::nullopt;
    }
    const auto decoded = ExecApprovalsStorage::decode(**bytes);
    return decoded ? std::nullopt : std::optional(decoded.error().description());
}

// Spaces and tabs only; a path that is nothing but line breaks is still a path.
bool isHorizontallyBlank(const QString& text) {
    for (const QChar c : text) {
        if (c != u' ' && c != u'\t') {
            return false;
        }
    }
    return true;
}

bool matchesWildcards(QStringView path, const QStringList& segments) {
    const QString& first = segments.first();
    const QString& last = segments.last();
    if (path.size() < first.size() + last.size() || !path.startsWith(first) || !path.endsWith(last)) {
        return false;
    }
    qsizetype from = first.size();
    const qsizetype end = path.size() - last.size();
    for (qsizetype i = 1; i + 1 < segments.size(); ++i) {
        const QStringView middle = path.sliced(from, end - from);
        const qsizetype found = middle.indexOf(segments.at(i));
        if (found < 0) {
            return false;
        }
        from += found + segments.at(i).size();
    }
    return true;
}

// The program's own file, links resolved; the path in standard form when there
// is nothing there.
// The path with its folder resolved where it exists and its file name as
// written: "/bin/ls" is "/usr/bin/ls" on a merged /usr, but a link named "rm"
// stays "rm" wherever it leads, since a program may act on the name it was
// started by.
QString resolvedProgram(const QString& path) {
    const QString standard = standardizedPath(path);
    const qsizetype slash = standard.lastIndexOf(u'/');
    if (slash <= 0) {
        return standard;
    }
    const QString folder = QFileInfo(standard.left(slash)).canonicalFilePath();
    return folder.isEmpty() ? standard : folder + standard.mid(slash);
}

// The pattern with the folder before its first "*" (or, without one, the whole
// path) resolved where it exists, so "/bin/*" stands for "/usr/bin/*" where /bin
// is a link to /usr/bin.
QString resolvedProgramPattern(const QString& pattern) {
    const QString standard = standardizedPath(pattern);
    const qsizetype star = standard.indexOf(u'*');
    if (star < 0) {
        return resolvedProgram(standard);
    }
    const qsizetype slash = standard.lastIndexOf(u'/', star);
    if (slash <= 0) {
        return standard;
    }
    const QString folder = QFileInfo(standard.left(slash)).canonicalFilePath();
    return folder.isEmpty() ? standard : folder + standard.mid(slash);
}

// What the level decides by itself: deny refuses and allow runs everything;
// at ask and allowlist the entries decide.
std::optional<ExecPolicyDecision> levelDecision(ExecSecurityLevel level) {
    switch (level) {
    case ExecSecurityLevel::deny:
        return ExecPolicyDecision::refuse;
    case ExecSecurityLevel::allow:
        return ExecPolicyDecision::run;
    case ExecSecurityLevel::ask:
    case ExecSecurityLevel::allowlist:
        break;
    }
    return std::nullopt;
}

// What the policy says of something no entry lists: refused at deny, run at
// allow, and at the other levels asked about while askOnMiss is set.
ExecPolicyDecision unlistedDecision(const ExecApprovalsConfig& config) {
    return levelDecision(config.security)
        .value_or(config.askOnMiss ? ExecPolicyDecision::prompt : ExecPolicyDecision::refuse);
}

// Where the user can let what `config` refused be asked about.
QString whereToAllow(const ExecApprovalsConfig& config, const QString& what) {
    if (config.security == ExecSecurityLevel::deny) {
        return QStringLiteral(
                   " The Deny level (the Strict preset) refuses every %1, without asking. To be asked about "
                   "it, choose Ask or Allowlist as the Default security in Settings \u2192 Security.")
            .arg(what);
    }
    return QStringLiteral(
               " With \"Ask on miss (when not in allowlist)\" off, every %1 is refused without asking. To "
               "be asked about it, turn that switch on in Settings \u2192 Security.")
        .arg(what);
}

} // namespace

QString title(ExecSecurityLevel level) {
    const QString raw = rawValue(level);
    return raw.left(1).toUpper() + raw.mid(1);
}

QString description(ExecSecurityLevel level) {
    // What no level changes.
    const QString credentials =
        QStringLiteral(" No tool reads the places where your keys, tokens and logins are kept.");
    switch (level) {
    case ExecSecurityLevel::deny:
        return QStringLiteral("Deny, as the Strict preset sets it: no shell command runs, no MCP tool and no "
                              "read outside the project but those you always allowed; nothing is asked.") +
               credentials;
    case ExecSecurityLevel::ask:
    case ExecSecurityLevel::allowlist:
        return QStringLiteral("A command the allowlist covers runs. Any other command, and any MCP tool or "
                              "read outside the project you have not always allowed, is asked about while "
                              "Ask on miss is on and refused while it is off.") +
               credentials;
    case ExecSecurityLevel::allow:
        return QStringLiteral("Every command, every MCP tool and every read outside the project runs "
                              "without asking.") +
               credentials;
    }
    return {};
}

QString title(ExecSecurityPreset preset) {
    switch (preset) {
    case ExecSecurityPreset::strict:
        return QStringLiteral("Strict");
    case ExecSecurityPreset::balanced:
        return QStringLiteral("Balanced");
    case ExecSecurityPreset::permissive:
        return QStringLiteral("Permissive");
    }
    return {};
}

QString description(ExecSecurityPreset preset) {
    switch (preset) {
    case ExecSecurityPreset::strict:
        return QStringLiteral(
            "Deny all shell commands, MCP tools and reads outside the project. Maximum security for "
            "sensitive environments.");
    case ExecSecurityPreset::balanced:
        return QStringLiteral(
            "Allow read-only tools (ls, cat, grep, which). Require approval for writes and installs.");
    case ExecSecurityPreset::permissive:
        return QStringLiteral("Allow the read-only tools, git, env, find, the build and test tools (make, "
                              "cmake, ninja, gcc, g++, "
                              "cc, c++, clang, clang++, python3, pytest, node, npm, cargo, rustc, go), "
                              "mkdir, touch, cp, mv and "
                              "programs in /usr/local/bin. Ask for anything else.");
    }
    return {};
}

const ExecApprovalsConfig& configuration(ExecSecurityPreset preset) {
    static const ExecApprovalsConfig strict = ExecApprovalsConfig::strict();
    static const ExecApprovalsConfig balanced = makeBalanced();
    static const ExecApprovalsConfig permissive = makePermissive();
    switch (preset) {
    case ExecSecurityPreset::strict:
        return strict;
    case ExecSecurityPreset::balanced:
        return balanced;
    case ExecSecurityPreset::permissive:
        return permissive;
    }
    return strict;
}

SystemRunHistoryEntry SystemRunHistoryEntry::make(QString command, QString resolvedPath, bool allowed,
                                                  const Clock& clock) {
    return SystemRunHistoryEntry{QUuid::createUuid(), std::move(command), std::move(resolvedPath), allowed,
                                 clock.now()};
}

namespace ExecApprovalsStorage {

QString fileURL() {
    return Paths::applicationSupport() + QStringLiteral("/exec-approvals.json");
}

namespace {

// The policy the file holds, the strict configuration where it is unusable, and
// `missing` where there is no file.
ExecApprovalsConfig loadOr(const QString& path, const ExecApprovalsConfig& missing) {
    AtomicFile::removeStaleTemporaries(path, TolvaLogger::persistence());
    const auto bytes = readTrustedFile(path);
    if (!bytes) {
        qCWarning(TolvaLogger::persistence).noquote()
            << "Exec approvals file" << path << "is" << bytes.error() << "- every command is refused";
        return ExecApprovalsConfig::strict();
    }
    if (!*bytes) {
        return missing;
    }
    auto decoded = decode(**bytes);
    if (!decoded) {
        qCWarning(TolvaLogger::persistence).noquote()
            << "Exec approvals file" << path << "cannot be decoded (" << decoded.error().description()
            << ") - every command is refused";
        return ExecApprovalsConfig::strict();
    }
    return *decoded;
}

} // namespace

ExecApprovalsConfig load(const QString& path) {
    return loadOr(path, ExecApprovalsConfig::strict());
}

ExecApprovalsConfig loadOrDefaultPreset(const QString& path) {
    return loadOr(path, configuration(kDefaultSecurityPreset));
}

std::expected<void, QString> save(const ExecApprovalsConfig& config, const QString& path) {
    if (const auto reason = unusableReason(path)) {
        const auto moved = AtomicFile::moveAside(path, *reason, TolvaLogger::persistence());
        if (!moved) {
            return std::unexpected(moved.error());
        }
    }
    ExecApprovalsConfig written = config;
    written.version = 1;
    auto result = AtomicFile::write(path, encode(written));
    if (!result) {
        qCWarning(TolvaLogger::persistence).noquote() << "Cannot save exec approvals:" << result.error();
    }
    return result;
}

QByteArray encode(const ExecApprovalsConfig& config) {
    const QJsonArray allowlist = JsonEncode::array(config.allowlist, [](const ExecAllowlistEntry& e) {
        QJsonObject entry{{QStringLiteral("pattern"), e.pattern}, {QStringLiteral("source"), e.source}};
        if (!e.project.isEmpty()) {
            entry.insert(QStringLiteral("project"), e.project);
        }
        return entry;
    });
    QJsonObject object{
        {QStringLiteral("version"), config.version},
        {QStringLiteral("security"), rawValue(config.security)},
        {QStringLiteral("askOnMiss"), config.askOnMiss},
        {QStringLiteral("allowlist"), allowlist},
    };
    if (!config.mcpTools.isEmpty()) {
        object.insert(
            QStringLiteral("mcpTools"), JsonEncode::array(config.mcpTools, [](const ExecMcpToolEntry& e) {
                return QJsonObject{{QStringLiteral("server"), e.server}, {QStringLiteral("tool"), e.tool}};
            }));
    }
    if (!config.reads.isEmpty()) {
        object.insert(QStringLiteral("reads"), JsonEncode::array(config.reads, [](const ExecReadEntry& e) {
                          return QJsonObject{{QStringLiteral("path"), e.path}};
                      }));
    }
    return JsonEncode::compact(object);
}

Decoded<ExecApprovalsConfig> decode(const QByteArray& bytes) {
    const auto json = parseJson(bytes);
    if (!json) {
        return std::unexpected(json.error());
    }
    JsonDecoder d(*json);
    ExecApprovalsConfig config;
    config.version = d.integer(QStringLiteral("version"));
    config.security = d.enumeration<ExecSecurityLevel>(QStringLiteral("security"));
    config.askOnMiss = d.boolean(QStringLiteral("askOnMiss"));
    config.allowlist = d.array<ExecAllowlistEntry>(QStringLiteral("allowlist"), decodeEntry);
    config.mcpTools = d.optionalArray<ExecMcpToolEntry>(QStringLiteral("mcpTools"), decodeMcpTool)
                          .value_or(QList<ExecMcpToolEntry>());
    config.reads =
        d.optionalArray<ExecReadEntry>(QStringLiteral("reads"), decodeRead).value_or(QList<ExecReadEntry>());
    return d.finish(std::move(config));
}

bool pathMatchesPattern(const QString& path, const QString& pattern) {
    if (isHorizontallyBlank(path) || path.contains(QStringLiteral(".."))) {
        return false;
    }
    const QString standardPath = standardizedPath(path);
    if (standardPath.isEmpty()) {
        return false;
    }
    const QString standardPattern = standardizedPath(pattern);
    if (!standardPattern.contains(u'*')) {
        return standardPath == standardPattern;
    }
    return matchesWildcards(standardPath, standardPattern.split(u'*', Qt::KeepEmptyParts));
}

bool programMatchesPattern(const QString& path, const QString& pattern) {
    if (pathMatchesPattern(path, pattern)) {
        return true;
    }
    if (isHorizontallyBlank(path) || path.contains(QStringLiteral(".."))) {
        return false;
    }
    const QString program = resolvedProgram(path);
    const QString resolvedPattern = resolvedProgramPattern(pattern);
    return pathMatchesPattern(program, resolvedPattern) || pathMatchesPattern(program, pattern) ||
           pathMatchesPattern(path, resolvedPattern);
}

QString programEntry(const QString& path) {
    return resolvedProgram(path);
}

ExecPolicyDecision decide(const ExecApprovalsConfig& config, const QString& resolvedPath,
                          const QString& project) {
    if (const std::optional<ExecPolicyDecision> decided = levelDecision(config.security)) {
        return *decided;
    }
    for (const ExecAllowlistEntry& e : config.allowlist) {
        const bool forThisProject =
            e.project.isEmpty() ||
            (!project.isEmpty() && standardizedPath(e.project) == standardizedPath(project));
        if (forThisProject && programMatchesPattern(resolvedPath, e.pattern)) {
            return ExecPolicyDecision::run;
        }
    }
    // The balanced preset ("require approval for writes and installs") is the
    // allowlist level with askOnMiss set: a miss there is asked, as at ask.
    return config.askOnMiss ? ExecPolicyDecision::prompt : ExecPolicyDecision::refuse;
}

ExecPolicyDecision decideMcpTool(const ExecApprovalsConfig& config, const QString& server,
                                 const QString& tool) {
    // The user's own answer for this tool stands at every level: the deny
    // level is about the programs the tools start.
    if (config.mcpTools.contains(ExecMcpToolEntry{server, tool})) {
        return ExecPolicyDecision::run;
    }
    return unlistedDecision(config);
}

ExecPolicyDecision decideRead(const ExecApprovalsConfig& config, const QString& place,
                              const QString& credentialPlace) {
    const bool listed = std::ranges::any_of(config.reads, [&](const ExecReadEntry& entry) {
        return RealPath::liesBelowOrIs(place, entry.path) &&
               (credentialPlace.isEmpty() || RealPath::liesBelowOrIs(entry.path, credentialPlace));
    });
    if (listed) {
        return ExecPolicyDecision::run;
    }
    return credentialPlace.isEmpty() ? unlistedDecision(config) : ExecPolicyDecision::refuse;
}

ExecApprovalsConfig addingAlwaysAllowedReads(ExecApprovalsConfig config, const QStringList& places) {
    config.version = 1;
    config.askOnMiss = true;
    for (const QString& place : places) {
        if (!config.reads.contains(ExecReadEntry{place})) {
            config.reads.append(ExecReadEntry{place});
        }
    }
    return config;
}

ExecApprovalsConfig addingAlwaysAllow(ExecApprovalsConfig config, const QString& resolvedPath,
                                      const QString& project) {
    config.version = 1;
    config.askOnMiss = true;
    config.allowlist.append(
        ExecAllowlistEntry{resolvedPath, ExecAllowlistEntry::kSourceAlwaysAllow, project});
    return config;
}

ExecApprovalsConfig addingAlwaysAllowedMcpTool(ExecApprovalsConfig config, const ExecMcpToolEntry& tool) {
    config.version = 1;
    config.askOnMiss = true;
    if (!config.mcpTools.contains(tool)) {
        config.mcpTools.append(tool);
    }
    return config;
}

QString mcpToolRefusalMessage(const ExecApprovalsConfig& config, const QString& named) {
    return QStringLiteral("MCP tool not allowed by exec approvals: ") + named + u'.' +
           whereToAllow(config, QStringLiteral("MCP tool you have not always allowed"));
}

QString readRefusalMessage(const ExecApprovalsConfig& config, const QString& toolName, const QString& place) {
    return QStringLiteral("Error: %1 would read %2, outside the project.").arg(toolName, place) +
           whereToAllow(config, QStringLiteral("read outside the project you have not always allowed"));
}

QString credentialReadRefusalMessage(const QString& place, const QString& credentialPlace,
                                     const QString& policyPath) {
    return QStringLiteral(
               "Error: %1 is or holds %2, where your keys, tokens or logins are kept; no tool reads "
               "it, and nothing was read. Only you can let tools read it always, by listing it under "
               "\"reads\" in %3.")
        .arg(place, credentialPlace, policyPath);
}

QString policyRefusalMessage(const QString& resolvedPath) {
    return QStringLiteral("Command not allowed by exec approvals: ") + resolvedPath +
           QStringLiteral(". Check Settings \u2192 Security or allow this command when prompted.");
}

QString userDenialMessage(const QString& resolvedPath) {
    return QStringLiteral("Command denied by user: ") + resolvedPath;
}

} // namespace ExecApprovalsStorage

} // namespace tolva
