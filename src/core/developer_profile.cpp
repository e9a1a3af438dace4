/*
 * Keeps the developer's profile in a JSON file and renders it as text for the system prompt.
 * Loading and saving share one decoder: load falls back to an empty profile when decoding fails,
 * while save uses the same failure to decide that the old file must be moved aside before writing.
 * The prompt text is built from the fields in memory and touches no file.
 */
#include "core/developer_profile.h"

#include "core/graphemes.h"
#include "os/atomic_file.h"
#include "os/paths.h"
#include "os/tolva_logger.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <array>
#include <utility>

namespace tolva {

namespace {

// Why the file at `path` cannot be read as a profile; no value when it can or
// when there is none.
std::optional<QString> unreadableReason(const QString& path) {
    const auto bytes = AtomicFile::read(path);
    if (!bytes) {
        return bytes.error();
    }
    if (!*bytes) {
        return std::nullopt;
    }
    // The outer value tells a failed read from a successful one, the inner whether a file exists,
    // so both are checked before the double dereference.
    const auto decoded = decodeDeveloperProfile(**bytes);
    return decoded ? std::nullopt : std::optional(decoded.error().description());
}

// Logs the text and returns the same text as the error, so both failing steps of save report
// alike.
std::expected<void, QString> failSave(const QString& description) {
    qCCritical(TolvaLogger::persistence, "DeveloperProfile save failed: %s", qUtf8Printable(description));
    return std::unexpected(description);
}

} // namespace

QString DeveloperProfile::defaultPath() {
    return Paths::tolvaHome() + QStringLiteral("/profile.json");
}

DeveloperProfile DeveloperProfile::load(const QString& path) {
    AtomicFile::removeStaleTemporaries(path, TolvaLogger::persistence());
    const auto bytes = AtomicFile::read(path);
    if (!bytes || !*bytes) {
        return {};
    }
    auto decoded = decodeDeveloperProfile(**bytes);
    // One key of the wrong type empties the whole profile here, including the fields that were
    // fine.
    return decoded ? std::move(*decoded) : DeveloperProfile{};
}

std::expected<void, QString> DeveloperProfile::save(const QString& path) const {
    if (const auto reason = unreadableReason(path)) {
        const auto moved = AtomicFile::moveAside(path, *reason, TolvaLogger::persistence());
        if (!moved) {
            return failSave(moved.error());
        }
    }
    const auto written = AtomicFile::write(path, encodeDeveloperProfile(*this));
    if (!written) {
        return failSave(written.error());
    }
    return {};
}

std::optional<QString> DeveloperProfile::promptBlock() const {
    // Points at the members instead of copying them. The order here is the order of the lines, so
    // a cut takes from the last fields first.
    const std::array<std::pair<const char*, const QString*>, 5> fields{{
        {"Name", &name},
        {"Role", &role},
        {"Preferred stack", &preferredStack},
        {"Coding style", &codingStyle},
        {"Conventions", &conventions},
    }};
    QStringList lines;
    for (const auto& [label, value] : fields) {
        const QString trimmed = value->trimmed();
        if (!trimmed.isEmpty()) {
            lines.append(QLatin1String(label) + QStringLiteral(": ") + trimmed);
        }
    }
    if (lines.isEmpty()) {
        return std::nullopt;
    }
    QString body = lines.join(u'\n');
    // Exactly 1200 characters stay whole; 1300 become the first 1200 plus an ellipsis, 1201 in
    // all. The header and footer lines are not counted.
    if (Graphemes::count(body) > kMaxBlockCharacters) {
        body = Graphemes::prefix(body, kMaxBlockCharacters) + QChar(0x2026);
    }
    return QStringLiteral("\n\n--- Developer Profile ---\n") + body +
           QStringLiteral("\n\n--- End of developer profile ---\n\n");
}

QByteArray encodeDeveloperProfile(const DeveloperProfile& profile) {
    // QJsonObject keeps its keys sorted, which is the stored order.
    const QJsonObject object{
        {QStringLiteral("name"), profile.name},
        {QStringLiteral("role"), profile.role},
        {QStringLiteral("preferredStack"), profile.preferredStack},
        {QStringLiteral("codingStyle"), profile.codingStyle},
        {QStringLiteral("conventions"), profile.conventions},
    };
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

Decoded<DeveloperProfile> decodeDeveloperProfile(const QByteArray& bytes) {
    const auto json = parseJson(bytes);
    if (!json) {
        return std::unexpected(json.error());
    }
    JsonDecoder d(*json);
    // A wrong type looks like empty text at this point; the decoder holds the error until finish
    // turns it into a failure.
    const auto text = [&d](const char* key) {
        return d.optionalString(QLatin1String(key)).value_or(QString());
    };
    DeveloperProfile profile;
    profile.name = text("name");
    profile.role = text("role");
    profile.preferredStack = text("preferredStack");
    profile.codingStyle = text("codingStyle");
    profile.conventions = text("conventions");
    return d.finish(std::move(profile));
}

} // namespace tolva
