/*
 * Reads a Swift package's manifest by searching for text markers, its lock file as JSON, and the
 * toolchain's version from a child process. parseDependencies loads the pins into a hash first,
 * then takes the manifest line by line and looks each package up by its lower-cased name.
 * parseTargets searches the whole text once for each marker instead, so a target may span several
 * lines. Files that cannot be read and JSON of another shape lead to empty values, not to errors.
 */
#include "tools/exec/spm_service.h"

#include "core/frontmatter.h"
#include "os/program_paths.h"
#include "tools/exec/text_file.h"

#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStringDecoder>
#include <array>
#include <utility>

namespace tolva {

namespace {

// A hung toolchain must not hold a worker thread for good.
constexpr int kVersionTimeoutMs = 30000;

QString inFolder(const QString& dir, const QString& name) {
    return dir.endsWith(u'/') ? dir + name : dir + u'/' + name;
}

// The text between the first two double quotes of `text`; none without two.
// (Trimming blanks first, as a manifest line is read, would not move them.)
std::optional<QString> firstQuoted(QStringView text) {
    const qsizetype open = text.indexOf(u'"');
    // Without an opening quote the second search is skipped, so testing `close` covers both cases.
    // For "a" followed by "b", each in quotes, open is 0 and close is 2, which gives a.
    const qsizetype close = open < 0 ? -1 : text.indexOf(u'"', open + 1);
    if (close < 0) {
        return std::nullopt;
    }
    return text.sliced(open + 1, close - open - 1).toString();
}

// The text behind the first `marker` in `text`, which holds it.
QStringView behind(QStringView text, QStringView marker) {
    // A missing marker would make indexOf -1 and cut at an arbitrary place, so callers test with
    // contains first.
    return text.sliced(text.indexOf(marker) + marker.size());
}

// A "pins" array whose elements are all objects; none otherwise.
std::optional<QJsonArray> objectPins(const QJsonValue& value) {
    if (!value.isArray()) {
        return std::nullopt;
    }
    const QJsonArray pins = value.toArray();
    // One element of another kind rejects the whole array, so the callers can use toObject on each
    // pin without a further check.
    for (const QJsonValue& pin : pins) {
        if (!pin.isObject()) {
            return std::nullopt;
        }
    }
    return pins;
}

// None for a pin whose state holds no version string, such as one that names only a branch or a
// revision. toObject gives an empty object for any other kind of value, so looking up the version
// before testing `state` does no harm.
std::optional<QString> pinnedVersion(const QJsonObject& pin) {
    const QJsonValue state = pin.value(u"state");
    const QJsonValue version = state.toObject().value(u"version");
    return state.isObject() && version.isString() ? std::optional(version.toString()) : std::nullopt;
}

// Identity (current layout) or lower-cased package name (older layout) to version.
QHash<QString, QString> readPins(const QString& dir) {
    QHash<QString, QString> pins;
    QFile file(inFolder(dir, QStringLiteral("Package.resolved")));
    if (!file.open(QIODevice::ReadOnly)) {
        return pins;
    }
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (!document.isObject()) {
        return pins;
    }
    const QJsonObject top = document.object();
    if (const std::optional<QJsonArray> current = objectPins(top.value(u"pins"))) {
        for (const QJsonValue& pin : *current) {
            if (const std::optional<QString> version = pinnedVersion(pin.toObject())) {
                pins.insert(pin.toObject().value(u"identity").toString(), *version);
            }
        }
    }
    // Looked for even when the current layout was found; an equal key replaces the version
    // inserted above.
    const QJsonValue older = top.value(u"object");
    if (older.isObject()) {
        if (const std::optional<QJsonArray> nested = objectPins(older.toObject().value(u"pins"))) {
            for (const QJsonValue& pin : *nested) {
                if (const std::optional<QString> version = pinnedVersion(pin.toObject())) {
                    pins.insert(pin.toObject().value(u"package").toString().toLower(), *version);
                }
            }
        }
    }
    return pins;
}

// The URL's last path component, a trailing "/" ignored.
QString lastComponent(QStringView url) {
    // "host/team/Kit.git/" loses its last slash and gives "Kit.git". Without a slash lastIndexOf
    // is -1, so the slice starts at 0 and keeps the whole text.
    while (url.endsWith(u'/')) {
        url.chop(1);
    }
    return url.sliced(url.lastIndexOf(u'/') + 1).toString();
}

} // namespace

QString SPMTarget::rawValue(TargetType type) {
    switch (type) {
    case TargetType::regular:
        return QStringLiteral("regular");
    case TargetType::test:
        return QStringLiteral("test");
    case TargetType::executable:
        return QStringLiteral("executable");
    case TargetType::plugin:
        return QStringLiteral("plugin");
    case TargetType::system:
        return QStringLiteral("system");
    case TargetType::binary:
        return QStringLiteral("binary");
    case TargetType::macro:
        return QStringLiteral("macro");
    }
    // Reached only by a value outside the enumeration. The switch has no default, which lets a
    // compiler warn when a new type lacks its case.
    return QStringLiteral("regular");
}

// Inverts rawValue by trying the types in turn, so the names are written in one place. A new type
// must join this list too, or its name is not recognized. Case counts: "Test" gives none.
std::optional<SPMTarget::TargetType> SPMTarget::typeFromRaw(const QString& raw) {
    for (const TargetType type :
         {TargetType::regular, TargetType::test, TargetType::executable, TargetType::plugin,
          TargetType::system, TargetType::binary, TargetType::macro}) {
        if (rawValue(type) == raw) {
            return type;
        }
    }
    return std::nullopt;
}

QList<SPMDependency> SPMService::parseDependencies(const QString& dir) {
    const QHash<QString, QString> pins = readPins(dir);
    const std::expected<QString, QString> manifest =
        TextFile::read(inFolder(dir, QStringLiteral("Package.swift")));
    if (!manifest) {
        return {};
    }
    QList<SPMDependency> dependencies;
    for (const QStringView rawLine : QStringView(*manifest).split(u'\n')) {
        const QString line = trimmedHorizontalSpace(rawLine);
        // A dependency given by a local path has no "url:" and is left out.
        if (!line.contains(u".package(") || !line.contains(u"url:")) {
            continue;
        }
        // A line with url: "host/Kit.git", from: "1.2.0" gives the name "Kit", the declared
        // version "1.2.0" and a pin lookup under "kit". A url that is not a quoted literal comes
        // out empty, and the line is skipped.
        const QString url = firstQuoted(behind(line, u"url:")).value_or(QString());
        if (url.isEmpty()) {
            continue;
        }
        // Requirements written another way, such as with "exact:" or "branch:", have no "from:"
        // and end up as "unspecified".
        const QString declared =
            line.contains(u"from:") ? firstQuoted(behind(line, u"from:")).value_or(QString()) : QString();
        const QString name = lastComponent(url).remove(QStringLiteral(".git"));
        const auto pinned = pins.constFind(name.toLower());
        dependencies.append(SPMDependency{
            .id = url,
            .name = name,
            .url = url,
            .version = declared.isEmpty() ? QStringLiteral("unspecified") : declared,
            .resolvedVersion = pinned == pins.constEnd() ? std::nullopt : std::optional(*pinned),
            .isOutdated = false,
        });
    }
    return dependencies;
}

QList<SPMTarget> SPMService::parseTargets(const QString& dir) {
    const std::expected<QString, QString> manifest =
        TextFile::read(inFolder(dir, QStringLiteral("Package.swift")));
    if (!manifest) {
        return {};
    }
    using Type = SPMTarget::TargetType;
    // The array's order is the order of the groups in the result. The leading dot keeps ".target("
    // from matching inside ".testTarget(", and capitals count.
    static constexpr std::array<std::pair<QStringView, Type>, 6> kMarkers{{
        {u".target(", Type::regular},
        {u".testTarget(", Type::test},
        {u".executableTarget(", Type::executable},
        {u".plugin(", Type::plugin},
        {u".systemLibrary(", Type::system},
        {u".binaryTarget(", Type::binary},
    }};
    const QStringView text(*manifest);
    QList<SPMTarget> targets;
    for (const auto& [marker, type] : kMarkers) {
        QStringView remainder = text;
        for (qsizetype at = remainder.indexOf(marker); at >= 0; at = remainder.indexOf(marker)) {
            // Cutting just behind the marker makes each round start further on, so the loop ends.
            // The views point into `manifest`, which has to stay alive and unchanged meanwhile.
            remainder = remainder.sliced(at + marker.size());
            if (!remainder.contains(u"name:")) {
                continue;
            }
            if (const std::optional<QString> name = firstQuoted(behind(remainder, u"name:"))) {
                // The target's own dependencies are not read, so that list is empty for each
                // target.
                targets.append(SPMTarget{.id = *name, .name = *name, .type = type, .dependencies = {}});
            }
        }
    }
    return targets;
}

QString SPMService::getSwiftVersion() {
    const std::optional<QString> swift = ProgramPaths::shared().resolve(QStringLiteral("swift"));
    if (!swift) {
        return {};
    }
    QProcess process;
    // A child that reads its input meets the end of file instead of waiting, and error output is
    // dropped, since only standard output is read below.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(*swift, {QStringLiteral("--version")});
    // Also false when the program could not be started. After a timeout the second wait lets the
    // killed child end before `process` is destroyed, and whatever it printed until then is still
    // read.
    if (!process.waitForFinished(kVersionTimeoutMs)) {
        process.kill();
        process.waitForFinished();
    }
    // Stateless makes a sequence cut off at the end count as an error rather than be kept for a
    // next call. One invalid byte clears the whole output, and the result is then empty.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString output = decoder.decode(process.readAllStandardOutput());
    if (decoder.hasError()) {
        output.clear();
    }
    static const QRegularExpression version(QStringLiteral(R"(Swift version [\d.]+)"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    // "Swift version 1.2.3 (abc)" gives "Swift version 1.2.3", as the match ends at the first
    // character that is neither a digit nor a dot.
    const QRegularExpressionMatch match = version.match(output);
    return match.hasMatch() ? match.captured() : output.trimmed();
}

} // namespace tolva
