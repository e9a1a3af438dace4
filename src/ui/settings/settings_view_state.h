#pragma once

#include "providers/ai_provider.h"
#include "providers/api_key_validator.h"
#include "tools/tool_definitions.h"
#include "ui/settings/settings_tab.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <optional>

namespace tolva {

// Why the keyring did not do what a Save asked of it.
enum class KeyringFailure { notStored, notDeleted };

// The working state of one settings window: what its tabs show and edit that is
// not stored anywhere. It starts afresh with every window and goes with it; the
// tabs are rebuilt on every selection, so what must survive a change of tab
// lives here. GUI thread only.
class SettingsViewState final : public QObject {
    Q_OBJECT

public:
    inline static const QSet<QString> kInitiallyExpanded{QStringLiteral("AI"), QStringLiteral("Project"),
                                                         QStringLiteral("Agent"), QStringLiteral("General")};

    explicit SettingsViewState(QObject* parent = nullptr) : QObject(parent) {}

    SettingsTab selectedTab() const { return selectedTab_; }
    void setSelectedTab(SettingsTab tab);

    // Labels of the open sidebar groups.
    const QSet<QString>& expandedCategories() const { return expandedCategories_; }
    void setCategoryExpanded(const QString& label, bool expanded);

    AIProvider selectedProvider() const { return selectedProvider_; }
    void setSelectedProvider(AIProvider provider);

    // The key fields' text and the base address each Save and check uses, by
    // provider raw value.
    QString apiKeyText(AIProvider provider) const { return apiKeys_.value(rawValue(provider)); }
    void setAPIKeyText(AIProvider provider, const QString& text) {
        apiKeys_.insert(rawValue(provider), text);
    }
    std::optional<QString> baseURL(AIProvider provider) const;
    void setBaseURL(AIProvider provider, const QString& address) {
        baseURLs_.insert(rawValue(provider), address);
    }

    // The provider's key check, or for the local server its probe; idle until
    // the first one.
    KeyValidationState keyValidation(AIProvider provider) const;
    // Starts a check: the state becomes validating and the check gets a number
    // that outdates every earlier one of the provider.
    quint64 beginCheck(AIProvider provider);
    // The outcome of check `generation`; ignored (false) unless it is the newest.
    bool finishCheck(AIProvider provider, quint64 generation, KeyValidationResult result);
    // Ends every running check of the provider without an outcome.
    void resetCheck(AIProvider provider);
    // A save of the provider's key: its number outdates every earlier save, so
    // a keyring that answers an older save last cannot start that save's check.
    quint64 beginSave(AIProvider provider);
    bool isNewestSave(AIProvider provider, quint64 save) const;

    std::optional<KeyringFailure> keyringFailure(AIProvider provider) const {
        return keyringFailures_.value(rawValue(provider));
    }
    void setKeyringFailure(AIProvider provider, std::optional<KeyringFailure> failure);

    const QSet<QString>& toolsDenylist() const { return toolsDenylist_; }
    void setToolsDenylist(QSet<QString> names) { toolsDenylist_ = std::move(names); }
    ToolDefinitions::ToolCategory selectedToolCategory() const { return selectedToolCategory_; }
    void setSelectedToolCategory(ToolDefinitions::ToolCategory category) { selectedToolCategory_ = category; }

    // The MCP servers whose test runs, and each server's last test message.
    bool isTestingMCPServer(const QString& id) const { return mcpTests_.value(id).running; }
    std::optional<QString> mcpTestMessage(const QString& id) const { return mcpTestMessages_.value(id); }
    // Starts a test of server `id`: it runs, and its number outdates every
    // earlier test of the server. An older message stays until the new one.
    quint64 beginMCPTest(const QString& id);
    // The message of test `generation`; ignored (false) unless it is the newest.
    bool finishMCPTest(const QString& id, quint64 generation, const QString& message);
    // A deleted server's message goes; a test still running reports into nothing.
    void forgetMCPServer(const QString& id);

Q_SIGNALS:
    void mcpTestChanged(const QString& id);
    void selectedTabChanged(tolva::SettingsTab tab);
    void selectedProviderChanged(tolva::AIProvider provider);
    // The check state or the keyring failure of the provider changed.
    void keyStatusChanged(tolva::AIProvider provider);

private:
    struct Check {
        KeyValidationState state = KeyValidationState::idle();
        quint64 generation = 0;
        quint64 save = 0;
    };

    SettingsTab selectedTab_ = SettingsTab::account;
    QSet<QString> expandedCategories_ = kInitiallyExpanded;
    AIProvider selectedProvider_ = AIProvider::anthropic;
    QHash<QString, QString> apiKeys_;
    QHash<QString, QString> baseURLs_;
    QHash<QString, Check> checks_;
    QHash<QString, std::optional<KeyringFailure>> keyringFailures_;
    struct MCPTest {
        bool running = false;
        quint64 generation = 0;
        quint64 save = 0;
    };
    QHash<QString, MCPTest> mcpTests_;
    QHash<QString, std::optional<QString>> mcpTestMessages_;
    QSet<QString> toolsDenylist_;
    ToolDefinitions::ToolCategory selectedToolCategory_ = ToolDefinitions::ToolCategory::file;
};

} // namespace tolva
