#pragma once

#include "core/conversation.h"
#include "os/user_defaults.h"
#include "providers/ai_model_registry.h"
#include "providers/ai_provider.h"
#include "providers/enhanced_ai_model.h"
#include "providers/event_stream.h"
#include "providers/provider_configuration.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QList>
#include <QObject>
#include <QUrl>
#include <optional>

namespace tolva {

// The front door through which a conversation reaches a model: holds the
// current provider and model, lists the provider's models, remembers the
// selection under "CurrentAIProvider" and "CurrentAIModel" and routes each
// request to its provider's wire format. Instances never observe each other;
// each reads the stored selection once, when it is made, and follows the
// registry's configuration changes for isConfigured. GUI thread only.
class MultiProviderAIService : public QObject {
    Q_OBJECT
    Q_PROPERTY(tolva::AIProvider currentProvider READ currentProvider NOTIFY currentProviderChanged)
    Q_PROPERTY(
        std::optional<tolva::EnhancedAIModel> currentModel READ currentModel NOTIFY currentModelChanged)
    Q_PROPERTY(
        QList<tolva::EnhancedAIModel> availableModels READ availableModels NOTIFY availableModelsChanged)
    Q_PROPERTY(bool isConfigured READ isConfigured NOTIFY isConfiguredChanged)
    Q_PROPERTY(std::optional<QString> selectionNote READ selectionNote NOTIFY selectionNoteChanged)

public:
    inline static const QString kCurrentProviderKey = QStringLiteral("CurrentAIProvider");
    inline static const QString kCurrentModelKey = QStringLiteral("CurrentAIModel");

    // Over the shared registry and the standard user defaults.
    explicit MultiProviderAIService(QObject* parent = nullptr);
    // Loads the stored selection, lists the provider's models and starts one
    // discovery of local models, whatever the provider.
    MultiProviderAIService(AIModelRegistry& registry, UserDefaults& defaults, QObject* parent = nullptr);

    // The instance of the settings and onboarding screens; made on first use.
    static MultiProviderAIService& shared();

    AIProvider currentProvider() const { return currentProvider_; }
    const std::optional<EnhancedAIModel>& currentModel() const { return currentModel_; }
    const QList<EnhancedAIModel>& availableModels() const { return availableModels_; }
    bool isConfigured() const { return isConfigured_; }
    // Why the model is not the one the user chose, when a discovery found it gone
    // from the local server; cleared by the next choice.
    const std::optional<QString>& selectionNote() const { return selectionNote_; }
    // Where the connection check asks whether the provider in use answers: its
    // model list at its configured (else default) base address, which for the
    // local server is its own. None while the provider is not configured, so
    // nobody is told about a provider they never set up.
    std::optional<QUrl> healthProbeURL() const;

    void saveConfiguration();
    // Relists the provider's models; a current model that is not among them
    // becomes the provider's default (which may be none). A local model stays
    // while the local server has not answered: it is not known to be gone.
    void refreshModels();
    void selectProvider(AIProvider provider);
    // Keeps the provider; callers that switch both select the provider first.
    void selectModel(const EnhancedAIModel& model);
    // Starts a refresh of the local models without waiting for it.
    void discoverOllamaModels();
    // Asks the local server for its models and, when it answers, puts them in the
    // catalogue; how many it found, or no value when it did not answer. When
    // refreshes overlap, only the newest publishes.
    QCoro::Task<std::optional<int>> refreshOllamaModels();

    // One model turn with the current model. `tools` are OpenAI-form function
    // tools; a model that takes none is sent none. Failures before sending come
    // back as a stream that fails on its first read.
    EventStream streamMessage(const QList<Message>& messages, const std::optional<QJsonArray>& tools);

    // One streamed request to `model` with `config`: OpenAI, OpenRouter and the
    // local server over chat completions, Anthropic and Gemini natively. The base
    // address is the configured one unless absent or empty; a malformed one fails
    // the stream, it is never swapped for a default.
    static EventStream routedStream(const QList<Message>& messages, const EnhancedAIModel& model,
                                    const ProviderConfiguration& config,
                                    const std::optional<QJsonArray>& tools);
    // One request beside the chat, offering no tools, to `model` as the registry
    // lists it now, with its provider's configuration; never to another model.
    // A provider that is not configured fails the stream. GUI thread (it reads
    // the registry).
    static EventStream streamForModel(const QList<Message>& messages, const EnhancedAIModel& model,
                                      const AIModelRegistry& registry);

Q_SIGNALS:
    void currentProviderChanged();
    void currentModelChanged();
    void availableModelsChanged();
    void isConfiguredChanged();
    void selectionNoteChanged();
    // The provider, or its configuration, changed: healthProbeURL() may differ.
    void healthProbeURLChanged();

private:
    void loadConfiguration();
    void setCurrentProvider(AIProvider provider);
    void setCurrentModel(std::optional<EnhancedAIModel> model);
    void setAvailableModels(QList<EnhancedAIModel> models);
    void setIsConfigured(bool configured);
    void setSelectionNote(std::optional<QString> note);

    AIModelRegistry& modelRegistry_;
    UserDefaults& defaults_;
    AIProvider currentProvider_ = AIProvider::anthropic;
    std::optional<EnhancedAIModel> currentModel_;
    QList<EnhancedAIModel> availableModels_;
    bool isConfigured_ = false;
    std::optional<QString> selectionNote_;
    quint64 ollamaRefreshGeneration_ = 0;
};

} // namespace tolva
