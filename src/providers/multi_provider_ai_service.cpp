/*
 * Keeps the user's provider and model selection, stores it in the defaults, and sends each chat
 * request to the client for the model's provider. The selection is loaded first and then
 * reconciled with the registry's list, again after each provider switch and each accepted
 * discovery of local models. Selection state changes through setters that emit only on a real
 * difference. Requests check the configuration first and report a failure as an error stream, then
 * share one routing function, which adapts history, tools and temperature to the model.
 */
#include "providers/multi_provider_ai_service.h"

#include "providers/anthropic_messages.h"
#include "providers/gemini_content.h"
#include "providers/ollama_model_discovery.h"
#include "providers/openai_compatible_service.h"
#include "providers/tool_result_images.h"

#include <QPointer>

namespace tolva {

namespace {

// Order counts as well as content, and lists of different length are unequal, so a mere reordering
// is also announced.
bool sameModels(const QList<EnhancedAIModel>& a, const QList<EnhancedAIModel>& b) {
    return std::equal(a.cbegin(), a.cend(), b.cbegin(), b.cend(),
                      [](const auto& x, const auto& y) { return x.hasSameFields(y); });
}

bool sameModel(const std::optional<EnhancedAIModel>& a, const std::optional<EnhancedAIModel>& b) {
    // Two empty values are equal. Reading *b is valid because the first test has already shown
    // that b is filled whenever a is.
    return a.has_value() == b.has_value() && (!a || a->hasSameFields(*b));
}

EventStream selectionError(AIServiceError::Kind kind) {
    return errorStream(AIServiceError{kind, 0});
}

} // namespace

MultiProviderAIService::MultiProviderAIService(QObject* parent)
    : MultiProviderAIService(AIModelRegistry::shared(), UserDefaults::standard(), parent) {}

MultiProviderAIService::MultiProviderAIService(AIModelRegistry& registry, UserDefaults& defaults,
                                               QObject* parent)
    : QObject(parent), modelRegistry_(registry), defaults_(defaults) {
    // The order matters: refreshModels checks the loaded model against the loaded provider's list,
    // so a stored model that belongs to another provider is replaced by the default here.
    loadConfiguration();
    refreshModels();
    discoverOllamaModels();
    // A key saved in the settings reaches a running chat without a restart.
    connect(&modelRegistry_, &AIModelRegistry::providerConfigurationChanged, this, [this] {
        // The setter emits only when the flag flips. The signal after it is still needed, because
        // a changed base URL alters the probe address while the provider stays configured.
        setIsConfigured(modelRegistry_.isProviderConfigured(currentProvider_));
        Q_EMIT healthProbeURLChanged();
    });
}

std::optional<QUrl> MultiProviderAIService::healthProbeURL() const {
    if (!isConfigured_) {
        return std::nullopt;
    }
    const std::optional<ProviderConfiguration> config = modelRegistry_.getProviderConfig(currentProvider_);
    // A missing or blank base URL falls back to the provider's default; a configured one is used
    // without its surrounding spaces.
    const QString base = config && config->baseURL && !config->baseURL->trimmed().isEmpty()
                             ? config->baseURL->trimmed()
                             : defaultBaseURL(currentProvider_);
    QUrl url(base + QStringLiteral("/models"), QUrl::StrictMode);
    // A malformed address cannot be asked; its streams report why.
    if (!url.isValid() || url.host().isEmpty()) {
        return std::nullopt;
    }
    return url;
}

MultiProviderAIService& MultiProviderAIService::shared() {
    static MultiProviderAIService service;
    return service;
}

// Reads the provider before the model, since the handling of an unlisted model depends on
// currentProvider_. A stored provider name that fromRaw does not recognise is ignored and leaves
// the current provider as it was.
void MultiProviderAIService::loadConfiguration() {
    if (const auto stored = defaults_.string(kCurrentProviderKey)) {
        if (const auto provider = fromRaw<AIProvider>(*stored)) {
            setCurrentProvider(*provider);
        }
    }
    if (const auto modelID = defaults_.string(kCurrentModelKey)) {
        std::optional<EnhancedAIModel> model = modelRegistry_.getModel(*modelID);
        if (!model && currentProvider_ == AIProvider::ollama &&
            !modelRegistry_.knowsModels(AIProvider::ollama)) {
            // The local server lists its models only when asked: until it has
            // answered, the stored one stands as it would be listed, so it is
            // neither replaced nor written over meanwhile.
            model = OllamaModelDiscovery::discoveredModel(*modelID, OllamaModelDiscovery::Info{});
        }
        // May be empty when the stored id is unknown; the refreshModels call in the constructor
        // then picks the provider's default.
        setCurrentModel(std::move(model));
    }
    setIsConfigured(modelRegistry_.isProviderConfigured(currentProvider_));
}

void MultiProviderAIService::saveConfiguration() {
    defaults_.set(kCurrentProviderKey, rawValue(currentProvider_));
    if (currentModel_) {
        defaults_.set(kCurrentModelKey, currentModel_->id);
    } else {
        // Removes the key so that the next start does not bring back an earlier model.
        defaults_.remove(kCurrentModelKey);
    }
}

// Brings the current model in line with the registry: a listed one is replaced by its fresh
// record, an unlisted one by the provider's default. An unlisted local model is kept until the
// registry knows the local server's models. Nothing is saved here; callers that want the result
// stored call saveConfiguration afterwards.
void MultiProviderAIService::refreshModels() {
    setAvailableModels(modelRegistry_.getModels(currentProvider_));
    const auto listed = !currentModel_
                            ? availableModels_.cend()
                            : std::find_if(availableModels_.cbegin(), availableModels_.cend(),
                                           [&](const auto& m) { return m.id == currentModel_->id; });
    // Both must be local: right after a switch to the local server the current model can still
    // belong to the previous provider, and then it is replaced at once and without a note.
    const bool local = currentModel_ && currentModel_->provider == AIProvider::ollama &&
                       currentProvider_ == AIProvider::ollama;
    if (listed != availableModels_.cend()) {
        // As listed now: a discovery tells the model's context and tools.
        setCurrentModel(*listed);
    } else if (!local || modelRegistry_.knowsModels(AIProvider::ollama)) {
        // Copied before the next line overwrites currentModel_, because the note names the old
        // model as well as its replacement.
        const std::optional<EnhancedAIModel> gone = local ? currentModel_ : std::nullopt;
        setCurrentModel(modelRegistry_.defaultModel(currentProvider_));
        if (gone) {
            setSelectionNote(gone->displayName + QStringLiteral(" is no longer on the local server; ") +
                             (currentModel_ ? QStringLiteral("using ") + currentModel_->displayName +
                                                  QStringLiteral(" instead.")
                                            : QStringLiteral("choose another model.")));
        }
    }
    setIsConfigured(modelRegistry_.isProviderConfigured(currentProvider_));
}

// The note is cleared first so that one set by refreshModels survives. Saving comes after the
// refresh, so the stored model is the one chosen for the new provider and not the one left over
// from the old.
void MultiProviderAIService::selectProvider(AIProvider provider) {
    setSelectionNote(std::nullopt);
    setCurrentProvider(provider);
    refreshModels();
    saveConfiguration();
    if (provider == AIProvider::ollama) {
        discoverOllamaModels();
    }
}

void MultiProviderAIService::selectModel(const EnhancedAIModel& model) {
    // Choosing the same model again keeps the note; only a different id clears it.
    if (!currentModel_ || currentModel_->id != model.id) {
        setSelectionNote(std::nullopt);
    }
    setCurrentModel(model);
    saveConfiguration();
}

void MultiProviderAIService::discoverOllamaModels() {
    // Dropping the task lets it run on; the refresh itself guards against this
    // service being destroyed while it waits.
    [](QPointer<MultiProviderAIService> self) -> QCoro::Task<> {
        // The pointer is a parameter, not a capture: parameters are copied into the coroutine's
        // frame, while captures would die with the temporary lambda at its first suspension.
        if (self) {
            co_await self->refreshOllamaModels();
        }
    }(this);
}

// Returns the number of models found, or nothing if the discovery failed, in which case the
// registry and the selection stay as they were.
QCoro::Task<std::optional<int>> MultiProviderAIService::refreshOllamaModels() {
    const QPointer<MultiProviderAIService> self(this);
    // Numbers this refresh. If refresh 1 is still waiting when refresh 2 starts, the counter is 2
    // when answer 1 arrives, so that answer is not stored.
    const quint64 generation = ++ollamaRefreshGeneration_;
    const auto config = modelRegistry_.getProviderConfig(AIProvider::ollama);
    const std::optional<QString> baseURL = config ? config->baseURL : std::nullopt;

    const auto models = co_await OllamaModelDiscovery::discoverModels(baseURL, this);

    if (!models) {
        co_return std::nullopt;
    }
    // Taken from the coroutine's own result, so it can be returned even if the service is gone.
    // From here on members are reached only through `self`, after the check below.
    const int count = int(models->size());
    // Gone, or overtaken by a newer refresh whose answer is the one to keep.
    if (!self || self->ollamaRefreshGeneration_ != generation) {
        co_return count;
    }
    // The registry comes first, because refreshModels reads both the new list and whether the
    // local models are known from it.
    self->modelRegistry_.replaceModels(AIProvider::ollama, *models);
    self->refreshModels();
    co_return count;
}

EventStream MultiProviderAIService::streamMessage(const QList<Message>& messages,
                                                  const std::optional<QJsonArray>& tools) {
    // Routing goes by the current model's own provider, not by currentProvider_.
    if (!currentModel_) {
        return selectionError(AIServiceError::Kind::noModelSelected);
    }
    const auto config = modelRegistry_.getProviderConfig(currentModel_->provider);
    if (!config) {
        return selectionError(AIServiceError::Kind::providerNotConfigured);
    }
    return routedStream(messages, *currentModel_, *config, tools);
}

EventStream MultiProviderAIService::routedStream(const QList<Message>& history, const EnhancedAIModel& model,
                                                 const ProviderConfiguration& config,
                                                 const std::optional<QJsonArray>& tools) {
    // A model that takes no image in a tool result reads the names alone.
    const QList<Message> messages = ToolResultImages::forModel(history, model);
    // A model without tool support gets an empty list, not a missing one, which the
    // chat-completions providers would take as a request for the whole tool catalogue.
    const std::optional<QJsonArray> offered = model.capabilities.supportsTools ? tools : QJsonArray();
    const QString base = config.requestBaseURL();
    const QString key = config.apiKeyOrEmpty();
    using Configuration = OpenAICompatibleService::Configuration;
    const auto chatCompletions = [&](Configuration configuration) {
        // The temperature goes out only if both the provider's configuration and the model allow
        // it. For "gpt-5.2" the catalogue says no, so it is left out whatever the configuration
        // holds.
        configuration.includeTemperature =
            configuration.includeTemperature && model.capabilities.supportsTemperature;
        return OpenAICompatibleService(std::move(configuration))
            .streamMessage(messages, key, model.modelID, model.maxOutput, offered);
    };
    // Read where the temperature is: the settings window writes the standard defaults.
    const qint64 answerLimit = AnswerSizeLimit::fromSettings(UserDefaults::standard());
    switch (model.provider) {
    case AIProvider::anthropic:
        return AnthropicMessages::stream(messages, model.modelID, model.maxOutput, offered, base, key,
                                         answerLimit);
    case AIProvider::google:
        return GeminiContent::stream(messages, model.modelID, model.maxOutput, offered, base, key,
                                     answerLimit);
    case AIProvider::openAI:
        return chatCompletions(Configuration::openAI(base));
    case AIProvider::openRouter:
        return chatCompletions(Configuration::openRouter(base));
    case AIProvider::ollama:
        return chatCompletions(Configuration::ollama(base));
    }
    // Each case above returns. A new AIProvider value needs its own case, since reaching this
    // point is undefined behaviour.
    Q_UNREACHABLE();
}

EventStream MultiProviderAIService::streamForModel(const QList<Message>& messages,
                                                   const EnhancedAIModel& model,
                                                   const AIModelRegistry& registry) {
    // A model the registry does not list (a local one not yet rediscovered) is
    // asked as it was handed, and a local model named like a catalogue one
    // stays local: any other record would send the request to another provider.
    const std::optional<EnhancedAIModel> known = registry.getModel(model.id);
    // If a local model is called "gpt-5.2", the lookup may return the OpenAI record; the providers
    // differ, so the model is used as passed in.
    const EnhancedAIModel listed = known && known->provider == model.provider ? *known : model;
    const auto config = registry.getProviderConfig(listed.provider);
    if (!config || !registry.isProviderConfigured(listed.provider)) {
        return selectionError(AIServiceError::Kind::providerNotConfigured);
    }
    // No tools, as an empty list: a missing one would send the whole catalogue
    // to the chat-completions providers, taking the context of a side request
    // that calls none of them.
    return routedStream(messages, listed, *config, QJsonArray());
}

void MultiProviderAIService::setCurrentProvider(AIProvider provider) {
    // In this and the setters below the value is stored before the signal goes out, so a slot that
    // reads the property sees the new state.
    if (currentProvider_ != provider) {
        currentProvider_ = provider;
        Q_EMIT currentProviderChanged();
        Q_EMIT healthProbeURLChanged();
    }
}

void MultiProviderAIService::setCurrentModel(std::optional<EnhancedAIModel> model) {
    // Compares all the fields hasSameFields covers, not just the id, so a discovery that changes
    // the context size of the same model is still announced.
    if (!sameModel(currentModel_, model)) {
        currentModel_ = std::move(model);
        Q_EMIT currentModelChanged();
    }
}

void MultiProviderAIService::setAvailableModels(QList<EnhancedAIModel> models) {
    if (!sameModels(availableModels_, models)) {
        availableModels_ = std::move(models);
        Q_EMIT availableModelsChanged();
    }
}

void MultiProviderAIService::setSelectionNote(std::optional<QString> note) {
    if (selectionNote_ != note) {
        selectionNote_ = std::move(note);
        Q_EMIT selectionNoteChanged();
    }
}

void MultiProviderAIService::setIsConfigured(bool configured) {
    if (isConfigured_ != configured) {
        isConfigured_ = configured;
        Q_EMIT isConfiguredChanged();
        // The probe address exists only while the provider is configured, so it changes along with
        // this flag.
        Q_EMIT healthProbeURLChanged();
    }
}

} // namespace tolva

#include "moc_multi_provider_ai_service.cpp"
