#pragma once

#include "mcp/mcp_server_config.h"
#include "mcp/mcp_server_preset.h"
#include "ui/settings/settings_sheet.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

class QLabel;
class QLineEdit;
class QPushButton;

namespace tolva {

class MCPHeaderRows;
class SegmentedControl;
class ToggleSwitch;

// The fields and rules the add and edit sheets share.
namespace MCPServerFields {

// An id must fit the provider's function names as "mcp_<id>_<tool>": ASCII
// letters, digits and "_", at most this many.
inline constexpr int kMaximumIdLength = 32;

enum class IdProblem { none, empty, invalidCharacters, tooLong, taken };
// What is wrong with `id` (already trimmed) beside the servers listed.
IdProblem checkId(const QString& id, const QList<MCPServerConfig>& listed);
// The note shown under the id for a problem the user must fix; empty for none
// and for an id not typed yet.
QString idProblemText(IdProblem problem);

// Arguments as one line: each that holds white space or a quote is quoted, so
// splitArguments gives the same list back.
QString joinArguments(const QStringList& arguments);
// Split at white space outside double quotes, as QProcess::splitCommand does.
QStringList splitArguments(const QString& text);
// The command and its arguments as a user would type them.
QString commandLine(const MCPServerConfig::Stdio& stdio);

} // namespace MCPServerFields

// The sheet of a new server: id, display name, and a command line or an
// address. Add stays disabled until the id and the chosen transport's field
// are usable.
class MCPAddServerSheet final : public SettingsSheet {
    Q_OBJECT

public:
    MCPAddServerSheet(QList<MCPServerConfig> listed, ThemeManager& theme, QWidget* parent);

    QLineEdit& idField() const { return *id_; }
    QLineEdit& nameField() const { return *name_; }
    SegmentedControl& transportPicker() const { return *transport_; }
    QLineEdit& commandField() const { return *command_; }
    QLineEdit& argumentsField() const { return *arguments_; }
    QLineEdit& urlField() const { return *url_; }
    MCPHeaderRows& headerRows() const { return *headers_; }
    QPushButton& addButton() const { return *add_; }
    QLabel& idNote() const { return *idNote_; }

    bool canSave() const;
    MCPServerConfig config() const;
    // The header values typed for the keyring, by name.
    QMap<QString, QString> headerValues() const;

Q_SIGNALS:
    void saved(const tolva::MCPServerConfig& config);

private:
    void refresh();

    QList<MCPServerConfig> listed_;
    QLineEdit* id_;
    QLineEdit* name_;
    SegmentedControl* transport_;
    QWidget* stdioFields_;
    QLineEdit* command_;
    QLineEdit* arguments_;
    QLineEdit* url_;
    MCPHeaderRows* headers_;
    QLabel* idNote_;
    QPushButton* add_;
};

// The sheet of a listed server; its id cannot change. Save takes the fields as
// they stand. A WebSocket server keeps its transport as its own third choice,
// and an argument text left as it opened keeps the server's argument list.
class MCPEditServerSheet final : public SettingsSheet {
    Q_OBJECT

public:
    enum Choice { stdio, http, webSocket };

    MCPEditServerSheet(MCPServerConfig server, ThemeManager& theme, QWidget* parent);

    const MCPServerConfig& server() const { return server_; }
    QLineEdit& nameField() const { return *name_; }
    ToggleSwitch& enabledSwitch() const { return *enabled_; }
    SegmentedControl& transportPicker() const { return *transport_; }
    QLineEdit& commandField() const { return *command_; }
    QLineEdit& argumentsField() const { return *arguments_; }
    QLineEdit& urlField() const { return *url_; }
    MCPHeaderRows& headerRows() const { return *headers_; }
    QPushButton& saveButton() const { return *save_; }

    MCPServerConfig config() const;
    QMap<QString, QString> headerValues() const;

Q_SIGNALS:
    void saved(const tolva::MCPServerConfig& config);

private:
    void refresh();

    MCPServerConfig server_;
    QString openedArguments_;
    QLineEdit* name_;
    ToggleSwitch* enabled_;
    SegmentedControl* transport_;
    QWidget* stdioFields_;
    QLineEdit* command_;
    QLineEdit* arguments_;
    QLineEdit* url_;
    MCPHeaderRows* headers_;
    QPushButton* save_;
};

// The confirmation of a quick add: the preset's name and what it would run (its
// command line or its address), with Add and Cancel. Nothing is added or run
// before Add.
class MCPQuickAddSheet final : public SettingsSheet {
    Q_OBJECT

public:
    MCPQuickAddSheet(const MCPServerPreset& preset, ThemeManager& theme, QWidget* parent);

    const QString& presetId() const { return presetId_; }
    // What the preset's server runs or reaches, as shown.
    QString shownCommand() const;
    QPushButton& addButton() const { return *add_; }

Q_SIGNALS:
    void confirmed(const QString& presetId);

private:
    QString presetId_;
    QLabel* command_;
    QPushButton* add_;
};

} // namespace tolva
