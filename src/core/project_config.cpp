/*
 * Reads a project's settings and its context text from files under the project root, and converts
 * the settings to and from JSON. load() tries the candidates in order and returns the first that
 * can be read, parsed and decoded; a failure at any step just moves on to the next, with no reason
 * reported. loadContext() then follows the contextFile of a loaded config. Both settle the root's
 * standard form first, since the checks that keep reads inside it compare against that form.
 */
#include "core/project_config.h"

#include "core/confined_file.h"
#include "core/standardized_path.h"

#include <QFile>
#include <QFileInfo>

namespace tolva {

namespace {

// The root in standard form, when there is something readable there.
std::optional<QString> usableRoot(const QString& root) {
    if (root.isEmpty()) {
        return std::nullopt;
    }
    const QString standard = standardizedPath(root);
    const QFileInfo info(standard);
    if (!info.exists() || !info.isReadable()) {
        return std::nullopt;
    }
    return standard;
}

// A configuration candidate's bytes; no value when it is missing, lies (links
// followed) outside the root, is not a regular file (a link to a device or a pipe
// would never end), too large or unreadable.
std::optional<QByteArray> readCandidate(const QString& path, const QString& root) {
    // The steps below use the resolved path, so the type check and the open both see a link's
    // target.
    const std::optional<QString> real = ConfinedFile::resolvedInside(path, root);
    if (!real || !QFileInfo(*real).isFile()) {
        return std::nullopt;
    }
    QFile file(*real);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    // The one extra byte tells a full file from an oversized one without reading the rest: were
    // the limit 100, a file of 100 bytes would return 100 and pass, a longer one 101 and be
    // refused.
    QByteArray bytes = file.read(ProjectConfig::kMaxConfigBytes + 1);
    if (file.error() != QFileDevice::NoError || bytes.size() > ProjectConfig::kMaxConfigBytes) {
        return std::nullopt;
    }
    return bytes;
}

} // namespace

std::optional<ProjectConfig> ProjectConfig::load(const QString& root) {
    const auto standardRoot = usableRoot(root);
    if (!standardRoot) {
        return std::nullopt;
    }
    // The order is the precedence: the second file counts only when the first gives no config, and
    // the two are never merged.
    for (const QString& candidate : {QStringLiteral("/.tolva/config.json"), QStringLiteral("/tolva.json")}) {
        const auto bytes = readCandidate(*standardRoot + candidate, *standardRoot);
        if (!bytes) {
            continue;
        }
        const auto json = parseJson(*bytes);
        if (!json) {
            continue;
        }
        if (auto config = decodeProjectConfig(*json)) {
            return std::move(*config);
        }
    }
    return std::nullopt;
}

std::optional<QString> ProjectConfig::loadContext(const QString& root) const {
    if (root.isEmpty()) {
        return std::nullopt;
    }
    const QString standardRoot = standardizedPath(root);
    // An empty contextFile counts as unset and falls back to the default path.
    const QString relative =
        contextFile && !contextFile->isEmpty() ? *contextFile : QStringLiteral(".tolva/context.md");
    const QString contextPath = standardizedPath(standardRoot + u'/' + relative);
    // The textual check catches ".." on its way out; ConfinedFile then follows links.
    const QString inside = standardRoot.endsWith(u'/') ? standardRoot : standardRoot + u'/';
    // The closing slash in the prefix keeps sibling folders out: with the root "/p", the path
    // "/p2/x" starts with "/p" but not with "/p/".
    if (!contextPath.startsWith(inside)) {
        return std::nullopt;
    }
    auto text = ConfinedFile::readText(contextPath, standardRoot, kMaxContextBytes);
    // Text of nothing but whitespace counts as no context; other text is returned untrimmed.
    if (!text || text->trimmed().isEmpty()) {
        return std::nullopt;
    }
    return std::move(*text);
}

void ProjectConfig::appendFacts(QString& prompt) const {
    if (!projectFacts || projectFacts->isEmpty()) {
        return;
    }
    prompt += QStringLiteral("\n\n## Project Facts\n") + projectFacts->join(u'\n');
}

// The keys must stay the same as those decodeProjectConfig() reads, or a field is lost on the way
// back.
QJsonObject encodeProjectConfig(const ProjectConfig& config) {
    QJsonObject object;
    const auto strings = [](const QStringList& list) { return JsonEncode::strings(list); };
    JsonEncode::insertIfPresent(object, QStringLiteral("model"), config.model);
    JsonEncode::insertIfPresent(object, QStringLiteral("systemPrompt"), config.systemPrompt);
    JsonEncode::insertIfPresent(object, QStringLiteral("toolAllowlist"), config.toolAllowlist, strings);
    JsonEncode::insertIfPresent(object, QStringLiteral("projectFacts"), config.projectFacts, strings);
    JsonEncode::insertIfPresent(object, QStringLiteral("maxAgentSteps"), config.maxAgentSteps);
    JsonEncode::insertIfPresent(object, QStringLiteral("contextFile"), config.contextFile);
    return object;
}

Decoded<ProjectConfig> decodeProjectConfig(const QJsonValue& value) {
    JsonDecoder d(value);
    ProjectConfig config;
    config.model = d.optionalString(QStringLiteral("model"));
    config.systemPrompt = d.optionalString(QStringLiteral("systemPrompt"));
    config.toolAllowlist = d.optionalStringArray(QStringLiteral("toolAllowlist"));
    config.projectFacts = d.optionalStringArray(QStringLiteral("projectFacts"));
    config.maxAgentSteps = d.optionalInteger(QStringLiteral("maxAgentSteps"));
    config.contextFile = d.optionalString(QStringLiteral("contextFile"));
    // The single reads above are not checked one by one; the result is settled here, so a new
    // field has to be read before this line.
    return d.finish(std::move(config));
}

} // namespace tolva
