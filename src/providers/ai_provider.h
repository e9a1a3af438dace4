#pragma once

#include "core/raw_enum.h"

#include <QString>
#include <QUrl>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace tolva {

// The five provider kinds Tolva talks to. The raw value is the stored form
// everywhere (settings, stored configurations, logs); declaration order is the
// order in which every list of providers is visited.
enum class AIProvider { anthropic, openAI, google, openRouter, ollama };

template<> struct RawValues<AIProvider> {
    static constexpr std::pair<AIProvider, std::u16string_view> table[] = {
        {AIProvider::anthropic, u"anthropic"}, {AIProvider::openAI, u"openai"},
        {AIProvider::google, u"google"},       {AIProvider::openRouter, u"openrouter"},
        {AIProvider::ollama, u"ollama"},
    };
};

// Every provider, in declaration order.
inline std::vector<AIProvider> allProviders() {
    return allCases<AIProvider>();
}

// The name shown to the user ("OpenRouter").
QString displayName(AIProvider provider);
// The keychain account of the provider's key: the display name and "APIKey".
QString keychainAccount(AIProvider provider);
// Where requests go when a configuration names no base address; never ends in "/".
// For the local server, the address OLLAMA_HOST names when it is set and usable,
// as every program of the local server's ecosystem reads it.
QString defaultBaseURL(AIProvider provider);
// The built-in address alone, whatever the environment says: the form in which
// a configuration that keeps the default is stored.
QString builtInBaseURL(AIProvider provider);
// The local server's chat-completions base for an OLLAMA_HOST value:
// "host:port", a host alone (port 11434) or an address with a scheme (its
// usual port when none is given), an optional path kept; a missing host is the
// loopback address. None for a value that forms no address.
std::optional<QString> localServerBase(const QString& ollamaHost);
// The page where the user gets a key (for the local server, its download page).
QUrl keyConsoleURL(AIProvider provider);
// False only for the local server.
bool needsAPIKey(AIProvider provider);

} // namespace tolva
