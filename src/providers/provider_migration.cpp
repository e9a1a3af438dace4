/*
 * Carries stored provider settings over to the current form and maps old model ids onto current
 * ones. runIfNeeded() controls the order: keys move first, then the list that held them is
 * removed, then provider and model are put right, and the done flag is written last. The keychain
 * write is passed in as a function, so the same steps can run against another store.
 */
#include "providers/provider_migration.h"

#include "core/json_coding.h"
#include "core/keychain_storage.h"
#include "os/tolva_logger.h"
#include "providers/ai_provider.h"

#include <QJsonArray>
#include <QJsonObject>

namespace tolva {

namespace {

const QString kConfigurationsKey = QStringLiteral("AIProviderConfigurations");
const QString kCurrentProviderKey = QStringLiteral("CurrentAIProvider");
const QString kCurrentModelKey = QStringLiteral("CurrentAIModel");

// The accounts of the providers whose keys earlier versions kept in plain text;
// "qwen" is no provider any more, but its key is kept.
std::optional<QString> legacyKeychainAccount(const QString& provider) {
    if (provider == u"qwen") {
        return QStringLiteral("QwenAPIKey");
    }
    const auto known = fromRaw<AIProvider>(provider);
    // No account means moveLegacyKeys() passes over the entry without a warning.
    if (!known || *known == AIProvider::ollama) {
        return std::nullopt;
    }
    return keychainAccount(*known);
}

void moveLegacyKeys(const UserDefaults& defaults, const ProviderMigration::KeychainSet& keychainSet) {
    const auto data = defaults.data(kConfigurationsKey);
    if (!data) {
        return;
    }
    const auto parsed = parseJson(*data);
    if (!parsed || !parsed->isArray()) {
        return;
    }
    const QJsonArray entries = parsed->toArray();
    // The entries are checked before the first key is written, so a list with an element that is
    // no object moves none of its keys.
    for (const QJsonValue& entry : entries) {
        if (!entry.isObject()) {
            return;
        }
    }
    for (const QJsonValue& entry : entries) {
        const QJsonObject object = entry.toObject();
        const QJsonValue key = object.value(QStringLiteral("apiKey"));
        const QJsonValue provider = object.value(QStringLiteral("provider"));
        // An entry without a usable key or provider is left out by itself; the rest still move.
        if (!key.isString() || key.toString().isEmpty() || !provider.isString()) {
            continue;
        }
        const auto account = legacyKeychainAccount(provider.toString());
        if (account && !keychainSet(*account, key.toString())) {
            // The plaintext copy goes with the old list, so the user must type it again.
            qCWarning(TolvaLogger::ai).noquote() << "Could not move the stored key of" << provider.toString()
                                                 << "into the keychain; enter it again in Settings";
        }
    }
}

} // namespace

namespace ProviderMigration {

void runIfNeeded(UserDefaults& defaults, const KeychainSet& keychainSet) {
    if (defaults.boolean(kDoneKey) == true) {
        return;
    }
    moveLegacyKeys(defaults, keychainSet);
    // Must follow moveLegacyKeys(), which reads this list.
    defaults.remove(kConfigurationsKey);

    const QString provider = defaults.string(kCurrentProviderKey).value_or(QString());
    // A current provider of "qwen" becomes anthropic here, although its key was kept above.
    if (!fromRaw<AIProvider>(provider)) {
        defaults.set(kCurrentProviderKey, rawValue(AIProvider::anthropic));
    }
    // An unset model stays unset.
    if (const auto model = defaults.string(kCurrentModelKey)) {
        defaults.set(kCurrentModelKey, ModelIDMigration::map(*model));
    }
    defaults.remove(QStringLiteral("QwenBaseURL"));
    defaults.remove(QStringLiteral("SelectedModel"));
    // Written last, so a run cut short starts over next time. Repeating is harmless: without the
    // list no key is moved, and map() returns its own results unchanged, since they begin with
    // "claude-".
    defaults.set(kDoneKey, true);
}

void runIfNeeded(UserDefaults& defaults) {
    runIfNeeded(defaults, [](const QString& account, const QString& value) {
        return KeychainStorage::shared().set(account, value);
    });
}

} // namespace ProviderMigration

namespace ModelIDMigration {

QString map(const QString& modelID) {
    const QString lower = modelID.toLower();
    const auto containsAny = [&](std::initializer_list<const char*> words) {
        return std::any_of(words.begin(), words.end(),
                           [&](const char* word) { return lower.contains(QLatin1String(word)); });
    };
    // Must come before the word tests: "gemini-2.5-pro" contains "mini" and would otherwise turn
    // into the haiku model. The id is returned in its own case, not lowered.
    if (lower.startsWith(u"claude-") || lower.startsWith(u"gpt-") || lower.startsWith(u"gemini-") ||
        lower.contains(u'/')) {
        return modelID;
    }
    // The first match wins, so an id with both "plus" and "flash" lands here; "qwen-turbo" does
    // too, while "qwen-plus" goes on to sonnet and "qwen-max" to the last return.
    if (containsAny({"turbo", "flash", "mini", "haiku"})) {
        return QStringLiteral("claude-haiku-4-5");
    }
    if (containsAny({"sonnet", "plus"})) {
        return QStringLiteral("claude-sonnet-5");
    }
    return QStringLiteral("claude-opus-4-8");
}

} // namespace ModelIDMigration

} // namespace tolva
