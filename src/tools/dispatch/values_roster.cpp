/*
 * Supplies the lists of protected counterparties, branches and path fragments from a JSON file,
 * falling back to built-in lists when the file gives none.
 */
#include "tools/dispatch/values_roster.h"

#include "core/json_coding.h"
#include "os/atomic_file.h"
#include "os/paths.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace tolva {

ValuesRoster ValuesRoster::defaults() {
    return ValuesRoster{
        .protectedCounterparties = {},
        .protectedBranches = {QStringLiteral("main"), QStringLiteral("master")},
        .secretPathFragments = {QStringLiteral("id_rsa"), QStringLiteral("id_ed25519"),
                                QStringLiteral("/.ssh/"), QStringLiteral("/.aws/credentials"),
                                QStringLiteral(".pem")},
    };
}

QString ValuesRoster::filePath() {
    return Paths::tolvaHome() + QStringLiteral("/values-roster.json");
}

std::optional<ValuesRoster> ValuesRoster::decode(const QByteArray& json) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    JsonDecoder decoder(document.object());
    ValuesRoster roster{
        .protectedCounterparties = decoder.stringArray(QStringLiteral("protectedCounterparties")),
        .protectedBranches = decoder.stringArray(QStringLiteral("protectedBranches")),
        .secretPathFragments = decoder.stringArray(QStringLiteral("secretPathFragments")),
    };
    // The three reads above are not checked one by one; finish() gives the verdict on all of them
    // together.
    const Decoded<ValuesRoster> decoded = decoder.finish(std::move(roster));
    if (!decoded) {
        return std::nullopt;
    }
    return *decoded;
}

ValuesRoster ValuesRoster::load(const QString& path) {
    const auto bytes = AtomicFile::read(path);
    // Two layers: the read itself may fail, or succeed without any bytes to hand over. Both lead
    // to the defaults.
    if (!bytes || !*bytes) {
        return defaults();
    }
    // The fallback replaces the whole roster: a file holding just protectedBranches ["release"]
    // lacks two keys, so "main" and "master" are protected and "release" is not.
    return decode(**bytes).value_or(defaults());
}

} // namespace tolva
