/*
 * Keeps one configuration per Focus inside a single JSON object in the settings. Both save() and
 * load() go through loadAll(), which decodes everything or nothing. save() then puts one entry
 * into the map and writes the whole object back.
 */
#include "platform/focus_configuration_store.h"

#include "os/tolva_logger.h"

#include <QJsonDocument>
#include <QMutexLocker>

namespace tolva {

FocusConfigurationStore::FocusConfigurationStore(UserDefaults& defaults, Clock& clock)
    : defaults_(defaults), clock_(clock) {}

FocusConfigurationStore& FocusConfigurationStore::shared() {
    static FocusConfigurationStore store(UserDefaults::standard());
    return store;
}

std::optional<FocusConfigurationStore::Map> FocusConfigurationStore::loadAll() const {
    if (!defaults_.contains(kConfigurationsKey)) {
        // A missing value is an empty map, not a failure, so a first save has nothing to set
        // aside.
        return Map{};
    }
    const auto bytes = defaults_.data(kConfigurationsKey);
    if (!bytes) {
        return std::nullopt;
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(*bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = document.object();
    Map map;
    for (auto entry = object.begin(); entry != object.end(); ++entry) {
        // One unknown Focus or bad entry rejects the whole value. Skipping it instead would let
        // the next save() erase it without a copy.
        if (!fromRaw<FocusMode>(entry.key())) {
            return std::nullopt;
        }
        auto configuration = FocusConfiguration::decode(entry.value(), entry.key());
        if (!configuration) {
            return std::nullopt;
        }
        map.insert(entry.key(), std::move(*configuration));
    }
    return map;
}

void FocusConfigurationStore::save(const FocusConfiguration& configuration, FocusMode mode) {
    // Held from the read to the write: two saves for different modes could otherwise start from
    // the same map, and the later would undo the earlier.
    const QMutexLocker lock(&saving_);
    std::optional<Map> map = loadAll();
    if (!map) {
        const QString aside =
            kConfigurationsKey + QStringLiteral(".unreadable-") +
            clock_.now().toDateTime().toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
        // Copies the stored value as it is, whatever its type, and must come before the write
        // below replaces it.
        defaults_.set(aside, defaults_.value(kConfigurationsKey));
        qCWarning(TolvaLogger::general).noquote()
            << "The stored Focus configurations do not decode; kept them under" << aside << "before saving";
        map = Map{};
    }
    map->insert(rawValue(mode), configuration);
    QJsonObject object;
    for (auto entry = map->cbegin(); entry != map->cend(); ++entry) {
        object.insert(entry.key(), entry->encode());
    }
    defaults_.setData(kConfigurationsKey, QJsonDocument(object).toJson(QJsonDocument::Compact));
}

std::optional<FocusConfiguration> FocusConfigurationStore::load(FocusMode mode) const {
    const std::optional<Map> map = loadAll();
    // The key is checked first because value() would return a default configuration for a missing
    // one, which would look like a stored choice.
    if (!map || !map->contains(rawValue(mode))) {
        return std::nullopt;
    }
    return map->value(rawValue(mode));
}

} // namespace tolva
