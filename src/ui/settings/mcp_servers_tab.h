#pragma once

#include "mcp/mcp_server_config.h"
#include "mcp/mcp_server_preset.h"
#include "ui/kit/theme_manager.h"
#include "ui/settings/mcp_server_sheets.h"
#include "ui/settings/mcp_server_tests.h"
#include "ui/settings/settings_view_state.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

class QAbstractButton;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace tolva {

class ToggleSwitch;

// The MCP Servers tab: the local MCP server's address and token; each
// configured server with its switch, where its background connection stands
// (its error output under a failure), Test, edit and delete; the presets not
// configured yet, each added once confirmed; and the add sheet. Every change
// reads the servers file first and saves the whole list, so changes made
// elsewhere while the tab is open survive, and then has the background
// connections follow it. A change that alters or removes a server (a save of
// its edit, switching it off, deleting it) closes its live connection, ending
// its child process. A servers file that cannot be read is moved aside when the
// tab reads it, and the tab says so and where it went. GUI thread only.
class MCPServersTab final : public QWidget {
    Q_OBJECT

public:
    MCPServersTab(SettingsViewState& state, MCPTestServices services, ThemeManager& theme,
                  QWidget* parent = nullptr);
    ~MCPServersTab() override;

    // The hint of the preset's credentials; none for most presets.
    static std::optional<QString> credentialHint(const QString& presetId);
    // "Connecting…", "Connected: 3 tools", "Failed: " and why.
    static QString statusText(const MCPServerStatus& status);

    const QList<MCPServerConfig>& servers() const { return servers_; }
    QLabel& activeCount() const { return *activeCount_; }
    // The widgets of a listed server's row; null when it is not listed.
    ToggleSwitch* enabledSwitch(const QString& id) const;
    QAbstractButton* testButton(const QString& id) const;
    QAbstractButton* editButton(const QString& id) const;
    QAbstractButton* deleteButton(const QString& id) const;
    QLabel* testMessageLabel(const QString& id) const;
    // Where the server's background connection stands; null when the server is
    // not listed or the tab follows no connections.
    QLabel* statusLabel(const QString& id) const;
    // Why the servers file could not be read and where it went; null when it
    // could.
    QLabel* fileNotice() const { return fileNotice_; }
    // The local server's address and the button that copies its token; null
    // without a local server.
    QLabel* localServerAddress() const { return localAddress_; }
    QAbstractButton* copyTokenButton() const { return copyToken_; }
    // The server's last error output, shown under a failed test; null when the
    // server is not listed.
    QPlainTextEdit* errorOutputView(const QString& id) const;
    // The Add button of a preset offered for quick add; null when not offered.
    QAbstractButton* quickAddButton(const QString& presetId) const;
    QList<QString> offeredPresets() const;
    QAbstractButton& addServerButton() const { return *addServer_; }

    MCPAddServerSheet* addSheet() const { return addSheet_; }
    MCPEditServerSheet* editSheet() const { return editSheet_; }
    MCPQuickAddSheet* quickAddSheet() const { return quickAddSheet_; }

    // The steps the row's controls run.
    void setServerEnabled(const QString& id, bool enabled);
    void deleteServer(const QString& id);
    void testServer(const QString& id);
    void editServer(const QString& id);
    void offerQuickAdd(const QString& presetId);
    void openAddSheet();

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct Row {
        ToggleSwitch* enabled = nullptr;
        QPushButton* test = nullptr;
        QAbstractButton* edit = nullptr;
        QAbstractButton* remove = nullptr;
        QWidget* messageLine = nullptr;
        QLabel* message = nullptr;
        QLabel* status = nullptr;
        QPlainTextEdit* errorOutput = nullptr;
    };

    void reload();
    void setServers(QList<MCPServerConfig> servers);
    void rebuild();
    QWidget* serverRow(const MCPServerConfig& server, QWidget* parent);
    QWidget* presetRow(const MCPServerPreset& preset, QWidget* parent);
    void showTestState(const QString& id);
    void showServerStatus(const QString& id);
    // The server's error output, under a failed test or a failed connection.
    void showErrorOutput(const QString& id);
    void showLocalServer();
    QWidget* localServerRow(QWidget* parent);
    // The background connections follow the saved list.
    void followChange();
    void closeConnection(const QString& id);
    // The keyring side of a saved server: the values of its named headers.
    void storeHeaders(const MCPServerConfig& server, const QMap<QString, QString>& typed);
    void saveEdit(const MCPServerConfig& edited);
    void saveNew(const MCPServerConfig& added);
    void confirmQuickAdd(const QString& presetId);

    SettingsViewState& state_;
    MCPTestServices services_;
    ThemeManager& theme_;
    QList<MCPServerConfig> servers_;
    QLabel* activeCount_ = nullptr;
    QLabel* fileNotice_ = nullptr;
    QLabel* localAddress_ = nullptr;
    QAbstractButton* copyToken_ = nullptr;
    QWidget* list_ = nullptr;
    QVBoxLayout* listLayout_ = nullptr;
    QAbstractButton* addServer_ = nullptr;
    QHash<QString, Row> rows_;
    QHash<QString, QAbstractButton*> presetButtons_;
    QPointer<MCPAddServerSheet> addSheet_;
    QPointer<MCPEditServerSheet> editSheet_;
    QPointer<MCPQuickAddSheet> quickAddSheet_;
};

} // namespace tolva
