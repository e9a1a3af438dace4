#include "ui/settings/mcp_server_sheets.h"

#include "core/frontmatter.h"
#include "ui/chat/message_row_style.h"
#include "ui/kit/segmented_control.h"
#include "ui/kit/toggle_switch.h"
#include "ui/kit/typography.h"
#include "ui/settings/mcp_header_rows.h"
#include "ui/settings/settings_style.h"
#include "ui/settings/stored_setting_controls.h"

#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace tolva {

namespace MCPServerFields {

IdProblem checkId(const QString& id, const QList<MCPServerConfig>& listed) {
    if (id.isEmpty()) {
        return IdProblem::empty;
    }
    const auto allowed = [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_';
    };
    if (!std::ranges::all_of(id, allowed)) {
        return IdProblem::invalidCharacters;
    }
    if (id.size() > kMaximumIdLength) {
        return IdProblem::tooLong;
    }
    const bool taken =
        std::ranges::any_of(listed, [&](const MCPServerConfig& server) { return server.id == id; });
    return taken ? IdProblem::taken : IdProblem::none;
}

QString idProblemText(IdProblem problem) {
    switch (problem) {
    case IdProblem::none:
    case IdProblem::empty:
        return {};
    case IdProblem::invalidCharacters:
        return QStringLiteral("Use only letters A-Z, digits and underscore.");
    case IdProblem::tooLong:
        return QStringLiteral("At most %1 characters.").arg(kMaximumIdLength);
    case IdProblem::taken:
        return QStringLiteral("A server with this ID is already listed.");
    }
    Q_UNREACHABLE();
}

QString joinArguments(const QStringList& arguments) {
    QStringList parts;
    for (const QString& argument : arguments) {
        const bool plain = !argument.isEmpty() &&
                           std::ranges::none_of(argument, [](QChar c) { return c.isSpace() || c == u'"'; });
        if (plain) {
            parts.append(argument);
        } else {
            // Inside quotes, three quotes stand for one.
            parts.append(u'"' + QString(argument).replace(u'"', QStringLiteral("\"\"\"")) + u'"');
        }
    }
    return parts.join(u' ');
}

QStringList splitArguments(const QString& text) {
    return QProcess::splitCommand(text);
}

QString commandLine(const MCPServerConfig::Stdio& stdio) {
    return joinArguments(QStringList{stdio.command} + stdio.args);
}

} // namespace MCPServerFields

namespace {

QWidget* fieldGroup(QWidget* parent, QVBoxLayout*& layout) {
    auto* group = new QWidget(parent);
    layout = new QVBoxLayout(group);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    return group;
}

} // namespace

MCPAddServerSheet::MCPAddServerSheet(QList<MCPServerConfig> listed, ThemeManager& theme, QWidget* parent)
    : SettingsSheet(QStringLiteral("Add MCP Server"), 400, theme, parent), listed_(std::move(listed)) {
    QVBoxLayout& column = content();
    id_ = SettingsStyle::textField(QStringLiteral("Server ID (e.g. fs, github)"), theme, this);
    column.addWidget(id_);
    column.addWidget(SettingsStyle::finePrint(
        QStringLiteral("Short identifier. Used as mcp_<id>_<toolName>. Letters, numbers, underscore only."),
        theme, this));
    idNote_ = SettingsStyle::label(
        QString(), Typography::captionSmall(), theme,
        [](const ThemePalette&) { return ThemeColor::fixed(SystemColor::orange()); }, this, true);
    idNote_->setObjectName(QStringLiteral("ServerIdNote"));
    column.addWidget(idNote_);
    name_ = SettingsStyle::textField(QStringLiteral("Display name"), theme, this);
    column.addWidget(name_);
    transport_ = new SegmentedControl({QStringLiteral("Stdio (command)"), QStringLiteral("HTTP")}, this);
    transport_->setAccessibleName(QStringLiteral("Transport"));
    transport_->setCurrentIndex(0);
    StoredSettingControls::followAccent(*transport_, theme);
    column.addWidget(transport_, 0, Qt::AlignLeft);

    QVBoxLayout* stdioLayout = nullptr;
    stdioFields_ = fieldGroup(this, stdioLayout);
    command_ = SettingsStyle::textField(QStringLiteral("Command (e.g. npx)"), theme, stdioFields_);
    arguments_ = SettingsStyle::textField(
        QStringLiteral("Arguments (e.g. --no-install @modelcontextprotocol/server-filesystem /path)"), theme,
        stdioFields_);
    stdioLayout->addWidget(command_);
    stdioLayout->addWidget(arguments_);
    column.addWidget(stdioFields_);
    url_ = SettingsStyle::textField(QStringLiteral("Endpoint URL (e.g. http://localhost:3001/mcp)"), theme,
                                    this);
    column.addWidget(url_);
    headers_ = new MCPHeaderRows(theme, this);
    column.addWidget(headers_);

    add_ = addButtonRow(QStringLiteral("Add"));
    connect(add_, &QAbstractButton::clicked, this, [this] {
        if (canSave()) {
            Q_EMIT saved(config());
        }
    });
    for (QLineEdit* field : {id_, command_, url_}) {
        connect(field, &QLineEdit::textChanged, this, &MCPAddServerSheet::refresh);
    }
    connect(transport_, &SegmentedControl::activated, this, &MCPAddServerSheet::refresh);
    connect(headers_, &MCPHeaderRows::changed, this, &MCPAddServerSheet::refresh);
    refresh();
}

bool MCPAddServerSheet::canSave() const {
    using namespace MCPServerFields;
    if (checkId(trimmedHorizontalSpace(id_->text()), listed_) != IdProblem::none) {
        return false;
    }
    if (transport_->currentIndex() == 0) {
        return !trimmedHorizontalSpace(command_->text()).isEmpty();
    }
    return !trimmedHorizontalSpace(url_->text()).isEmpty() && headers_->isValid();
}

MCPServerConfig MCPAddServerSheet::config() const {
    const QString id = trimmedHorizontalSpace(id_->text());
    const QString name = trimmedHorizontalSpace(name_->text());
    MCPServerConfig::Transport transport;
    if (transport_->currentIndex() == 0) {
        transport = MCPServerConfig::Stdio{trimmedHorizontalSpace(command_->text()),
                                           MCPServerFields::splitArguments(arguments_->text())};
    } else {
        transport = MCPServerConfig::Http{trimmedHorizontalSpace(url_->text()), headers_->names()};
    }
    return MCPServerConfig{id, name.isEmpty() ? id : name, true, std::move(transport)};
}

QMap<QString, QString> MCPAddServerSheet::headerValues() const {
    return transport_->currentIndex() == 0 ? QMap<QString, QString>() : headers_->typedValues();
}

void MCPAddServerSheet::refresh() {
    const bool stdio = transport_->currentIndex() == 0;
    stdioFields_->setVisible(stdio);
    url_->setVisible(!stdio);
    headers_->setVisible(!stdio);
    const QString note = MCPServerFields::idProblemText(
        MCPServerFields::checkId(trimmedHorizontalSpace(id_->text()), listed_));
    idNote_->setText(note);
    idNote_->setVisible(!note.isEmpty());
    add_->setEnabled(canSave());
}

MCPEditServerSheet::MCPEditServerSheet(MCPServerConfig server, ThemeManager& theme, QWidget* parent)
    : SettingsSheet(QStringLiteral("Edit MCP Server"), 400, theme, parent), server_(std::move(server)) {
    QVBoxLayout& column = content();
    column.addWidget(SettingsStyle::label(QStringLiteral("ID: ") + server_.id, Typography::codeSmall(), theme,
                                          SettingsStyle::explanation(), this));
    name_ = SettingsStyle::textField(QStringLiteral("Display name"), theme, this);
    name_->setText(server_.name);
    column.addWidget(name_);
    enabled_ = new ToggleSwitch(QStringLiteral("Enabled"), this);
    enabled_->setChecked(server_.enabled);
    StoredSettingControls::followAccent(*enabled_, theme);
    column.addWidget(enabled_, 0, Qt::AlignLeft);
    transport_ = new SegmentedControl(
        {QStringLiteral("Stdio"), QStringLiteral("HTTP"), QStringLiteral("WebSocket")}, this);
    transport_->setAccessibleName(QStringLiteral("Transport"));
    StoredSettingControls::followAccent(*transport_, theme);
    column.addWidget(transport_, 0, Qt::AlignLeft);

    QVBoxLayout* stdioLayout = nullptr;
    stdioFields_ = fieldGroup(this, stdioLayout);
    command_ = SettingsStyle::textField(QStringLiteral("Command"), theme, stdioFields_);
    arguments_ = SettingsStyle::textField(
        QStringLiteral("Arguments (space-separated; quote one that holds a space)"), theme, stdioFields_);
    stdioLayout->addWidget(command_);
    stdioLayout->addWidget(arguments_);
    column.addWidget(stdioFields_);
    url_ = SettingsStyle::textField(QStringLiteral("URL"), theme, this);
    column.addWidget(url_);
    headers_ = new MCPHeaderRows(theme, this);
    column.addWidget(headers_);

    std::visit(
        [this]<typename T>(const T& transport) {
            if constexpr (std::is_same_v<T, MCPServerConfig::Stdio>) {
                transport_->setCurrentIndex(stdio);
                command_->setText(transport.command);
                openedArguments_ = MCPServerFields::joinArguments(transport.args);
                arguments_->setText(openedArguments_);
            } else {
                transport_->setCurrentIndex(std::is_same_v<T, MCPServerConfig::Http> ? http : webSocket);
                url_->setText(transport.url);
                if constexpr (std::is_same_v<T, MCPServerConfig::Http>) {
                    headers_->setStoredNames(transport.secretHeaders);
                }
            }
        },
        server_.transport);

    save_ = addButtonRow(QStringLiteral("Save"));
    connect(save_, &QAbstractButton::clicked, this, [this] { Q_EMIT saved(config()); });
    connect(transport_, &SegmentedControl::activated, this, &MCPEditServerSheet::refresh);
    connect(headers_, &MCPHeaderRows::changed, this, &MCPEditServerSheet::refresh);
    refresh();
}

MCPServerConfig MCPEditServerSheet::config() const {
    MCPServerConfig::Transport transport;
    switch (transport_->currentIndex()) {
    case stdio: {
        const auto* opened = std::get_if<MCPServerConfig::Stdio>(&server_.transport);
        // Untouched text keeps the list exactly, whatever its arguments hold.
        QStringList args = opened && arguments_->text() == openedArguments_
                               ? opened->args
                               : MCPServerFields::splitArguments(arguments_->text());
        transport = MCPServerConfig::Stdio{command_->text(), std::move(args)};
        break;
    }
    case webSocket:
        transport = MCPServerConfig::WebSocket{url_->text()};
        break;
    default: {
        MCPServerConfig::Http http{url_->text(), headers_->names()};
        if (const auto* opened = std::get_if<MCPServerConfig::Http>(&server_.transport)) {
            http.plainHeaders = opened->plainHeaders;
        }
        transport = std::move(http);
        break;
    }
    }
    const QString name = name_->text();
    MCPServerConfig edited = server_;
    edited.name = name.isEmpty() ? server_.id : name;
    edited.enabled = enabled_->isChecked();
    edited.transport = std::move(transport);
    return edited;
}

QMap<QString, QString> MCPEditServerSheet::headerValues() const {
    return transport_->currentIndex() == http ? headers_->typedValues() : QMap<QString, QString>();
}

void MCPEditServerSheet::refresh() {
    const bool stdioChosen = transport_->currentIndex() == stdio;
    stdioFields_->setVisible(stdioChosen);
    url_->setVisible(!stdioChosen);
    const bool httpChosen = transport_->currentIndex() == http;
    headers_->setVisible(httpChosen);
    // A header a request cannot carry is never saved.
    save_->setEnabled(!httpChosen || headers_->isValid());
}

MCPQuickAddSheet::MCPQuickAddSheet(const MCPServerPreset& preset, ThemeManager& theme, QWidget* parent)
    : SettingsSheet(QStringLiteral("Add ") + preset.name, 400, theme, parent), presetId_(preset.id) {
    QVBoxLayout& column = content();
    column.addWidget(SettingsStyle::description(preset.description, theme, this));
    column.addWidget(SettingsStyle::label(QStringLiteral("This server will run:"),
                                          Typography::captionSmallSemibold(), theme,
                                          SettingsStyle::secondaryText(), this));
    QString shown;
    if (const std::optional<MCPServerConfig> config = preset.toConfig()) {
        shown = std::visit(
            []<typename T>(const T& transport) -> QString {
                if constexpr (std::is_same_v<T, MCPServerConfig::Stdio>) {
                    return MCPServerFields::commandLine(transport);
                } else {
                    return transport.url;
                }
            },
            config->transport);
    }
    command_ =
        SettingsStyle::label(shown, Typography::codeSmall(), theme, SettingsStyle::primaryText(), this, true);
    command_->setObjectName(QStringLiteral("QuickAddCommand"));
    command_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column.addWidget(command_);
    add_ = addButtonRow(QStringLiteral("Add"));
    connect(add_, &QAbstractButton::clicked, this, [this] { Q_EMIT confirmed(presetId_); });
}

QString MCPQuickAddSheet::shownCommand() const {
    return command_->text();
}

} // namespace tolva

#include "moc_mcp_server_sheets.cpp"
