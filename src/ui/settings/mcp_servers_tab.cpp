/*
 * Builds the settings page for MCP servers and carries out what its controls ask for. Showing the
 * page reads the servers file into servers_, and rebuild() then makes the rows and quick-add
 * offers afresh from that copy. Switch, delete, edit and add handlers load the file again, change
 * that list, save it, and come back through setServers() or reload(), each followed by
 * followChange() so the connection pool refreshes. Test results and connection states are not kept
 * in the rows: they live in the view state and the pool, whose signals name a server id that is
 * looked up in rows_.
 */
#include "ui/settings/mcp_servers_tab.h"

#include "ui/chat/message_row_style.h"
#include "ui/kit/color.h"
#include "ui/kit/icon_map.h"
#include "ui/kit/toggle_switch.h"
#include "ui/kit/typography.h"
#include "ui/settings/mcp_server_sheets.h"
#include "ui/settings/settings_style.h"
#include "ui/settings/stored_setting_controls.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>
#include <algorithm>

namespace tolva {

namespace {

// The badge goes by the position of the alternative in the Transport variant, so the cases must
// keep the order in which the variant lists its types. Index 0 gives "stdio", index 1 "HTTP", and
// whatever else is held reads "WebSocket"; a further alternative would need its own case to be
// told apart.
QString transportBadge(const MCPServerConfig::Transport& transport) {
    switch (transport.index()) {
    case 0:
        return QStringLiteral("stdio");
    case 1:
        return QStringLiteral("HTTP");
    default:
        return QStringLiteral("WebSocket");
    }
}

} // namespace

// The table is built once, on the first call, and searched from the top for an exact,
// case-sensitive match of the id. A preset missing here simply gets no hint line in presetRow(),
// so a new preset that needs credentials has to be added by hand.
std::optional<QString> MCPServersTab::credentialHint(const QString& presetId) {
    static const QList<std::pair<QString, QString>> hints{
        {QStringLiteral("github"),
         QStringLiteral("Requires a GitHub token in your environment (for example GITHUB_TOKEN).")},
        {QStringLiteral("brave-search"),
         QStringLiteral("Requires a Brave Search API key in your environment.")},
        {QStringLiteral("slack"),
         QStringLiteral("Requires Slack app credentials and token in your environment.")},
        {QStringLiteral("postgres"),
         QStringLiteral("Requires Postgres connection info (host/database/user/password or URL).")},
        {QStringLiteral("gdrive"),
         QStringLiteral("Requires Google OAuth credentials/service account setup.")},
        {QStringLiteral("sentry"),
         QStringLiteral("Requires Sentry auth token and org/project configuration.")},
        {QStringLiteral("claude-code"),
         QStringLiteral(
             "Requires the Claude CLI installed (npm install -g @anthropic-ai/claude-code). Uses your "
             "Anthropic API key.")},
        {QStringLiteral("manus"),
         QStringLiteral("Requires Manus agent running locally on port 8765. See the Manus web "
                        "site for how to set it up.")},
        {QStringLiteral("linear"),
         QStringLiteral("Requires a Linear API key in your environment (LINEAR_API_KEY).")},
        {QStringLiteral("notion"),
         QStringLiteral("Requires a Notion integration token (NOTION_API_KEY). Create it on "
                        "the integrations page of the Notion web site.")},
        {QStringLiteral("jira"),
         QStringLiteral("Requires Jira credentials: JIRA_URL, JIRA_EMAIL, and JIRA_API_TOKEN.")},
        {QStringLiteral("figma"),
         QStringLiteral("Requires a Figma personal access token (FIGMA_ACCESS_TOKEN).")},
        {QStringLiteral("vercel"),
         QStringLiteral("Requires a Vercel access token (VERCEL_TOKEN). Create one in Vercel "
                        "dashboard > Settings > Tokens.")},
        {QStringLiteral("supabase"),
         QStringLiteral(
             "Requires SUPABASE_URL and SUPABASE_SERVICE_ROLE_KEY from your Supabase project settings.")},
        {QStringLiteral("cloudflare"),
         QStringLiteral(
             "Requires a Cloudflare API token (CLOUDFLARE_API_TOKEN) with appropriate permissions.")},
        {QStringLiteral("todoist"),
         QStringLiteral(
             "Requires a Todoist API token (TODOIST_API_TOKEN) from Settings > Integrations > Developer.")},
        {QStringLiteral("turso"),
         QStringLiteral("Requires TURSO_DATABASE_URL and TURSO_AUTH_TOKEN from your Turso dashboard.")},
    };
    for (const auto& [id, hint] : hints) {
        if (id == presetId) {
            return hint;
        }
    }
    return std::nullopt;
}

// Turns a connection's state into the line under its row. The plural is settled by the count
// alone: 1 gives "Connected: 1 tool", while 0 gives "Connected: 0 tools" and 3 gives "Connected: 3
// tools". The error text is read only for the failed kind.
QString MCPServersTab::statusText(const MCPServerStatus& status) {
    switch (status.kind) {
    case MCPServerStatus::Kind::connecting:
        return QStringLiteral("Connecting\u2026");
    case MCPServerStatus::Kind::ready:
        return QStringLiteral("Connected: %1 tool%2")
            .arg(status.toolCount)
            .arg(status.toolCount == 1 ? "" : "s");
    case MCPServerStatus::Kind::failed:
        return QStringLiteral("Failed: ") + status.error;
    }
    // Each case above returns, so control must not get here. A new kind needs a case of its own,
    // because reaching this point is undefined behaviour.
    Q_UNREACHABLE();
}

// Builds only the fixed frame of the page and wires the signals; the list stays empty until
// showEvent() leads to the first reload(). Both the local server and the connection pool are
// optional in the services, and each is tested before use. The state and theme are held by
// reference, so they must outlive the tab.
MCPServersTab::MCPServersTab(SettingsViewState& state, MCPTestServices services, ThemeManager& theme,
                             QWidget* parent)
    : QWidget(parent), state_(state), services_(services), theme_(theme) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* card = new SettingsCard(theme, 10, this);
    column->addWidget(card);
    QVBoxLayout& content = card->content();

    auto* header = new QHBoxLayout;
    header->addWidget(new SectionTitle(QStringLiteral("MCP Servers"),
                                       QStringLiteral("cylinder.split.1x2.fill"), theme, card));
    header->addStretch();
    activeCount_ =
        SettingsStyle::label(QString(), Typography::micro(), theme, SettingsStyle::explanation(), card);
    activeCount_->setObjectName(QStringLiteral("MCPActiveCount"));
    header->addWidget(activeCount_);
    content.addLayout(header);
    content.addWidget(SettingsStyle::finePrint(
        QStringLiteral(
            "Add external Model Context Protocol servers to give the agent access to their tools, resources, "
            "and prompts. Connections are persistent and reused across tool calls."),
        theme, card));

    // Without a local server the row is never made, and localAddress_ and copyToken_ stay null.
    // That is also why showLocalServer() may use services_.localServer unchecked: it is called and
    // connected only from that row.
    if (services_.localServer) {
        content.addWidget(localServerRow(card));
    }
    // Why the list may be empty when the user had servers.
    fileNotice_ = SettingsStyle::label(QString(), Typography::captionSmall(), theme,
                                       SettingsStyle::secondaryText(), card, true);
    fileNotice_->setObjectName(QStringLiteral("MCPFileNotice"));
    fileNotice_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Hidden until reload() meets a file it cannot read.
    fileNotice_->hide();
    content.addWidget(fileNotice_);

    // Above the list, so it is at hand however many servers and presets follow.
    QPushButton* addServer = SettingsStyle::prominentButton(QStringLiteral("Add MCP Server"),
                                                            Typography::bodySmallMedium(), theme, card);
    addServer_ = addServer;
    addServer->setIcon(QIcon(IconMap::tinted(QStringLiteral("plus.circle.fill"), 14, Qt::white)));
    connect(addServer_, &QAbstractButton::clicked, this, &MCPServersTab::openAddSheet);
    content.addWidget(addServer_, 0, Qt::AlignLeft);

    // The servers and presets get a container of their own, so rebuild() can empty it whole
    // without touching the header, the notice or the add button above it.
    list_ = new QWidget(card);
    listLayout_ = new QVBoxLayout(list_);
    listLayout_->setContentsMargins(0, 0, 0, 0);
    listLayout_->setSpacing(10);
    content.addWidget(list_);

    // Both signals carry a server id, and their slots update that one row in place instead of
    // rebuilding the list. An id without a row is ignored there, so a late result for a deleted
    // server does no harm.
    connect(&state_, &SettingsViewState::mcpTestChanged, this, &MCPServersTab::showTestState);
    if (services_.servers) {
        connect(services_.servers, &MCPServerPool::statusChanged, this, &MCPServersTab::showServerStatus);
    }
}

// Makes the row for the application's own server. It is built once in the constructor and is not
// part of list_, so rebuilding the list leaves it alone.
QWidget* MCPServersTab::localServerRow(QWidget* parent) {
    auto* row = new RoundedPanel(theme_, &ThemePalette::bgInput, {}, 8, parent);
    row->setObjectName(QStringLiteral("MCPLocalServer"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(8, 8, 8, 8);
    line->setSpacing(8);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(SettingsStyle::label(QStringLiteral("Local MCP server"), Typography::bodySmallSemibold(),
                                          theme_, SettingsStyle::primaryText(), row));
    localAddress_ =
        SettingsStyle::label(QString(), Typography::codeSmall(), theme_, SettingsStyle::explanation(), row);
    localAddress_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    texts->addWidget(localAddress_);
    line->addLayout(texts, 1);
    // The token itself is never shown: it goes to the clipboard when asked for.
    copyToken_ = SettingsStyle::plainButton(QStringLiteral("Copy token"), Typography::captionSmallSemibold(),
                                            theme_, &ThemePalette::effectiveAccentLightVariant, row);
    // The token is fetched at the moment of the click and not captured here, so the clipboard gets
    // the one the server holds then.
    connect(copyToken_, &QAbstractButton::clicked, this,
            [this] { QGuiApplication::clipboard()->setText(services_.localServer->authToken()); });
    line->addWidget(copyToken_);
    // The signal reports later changes only, so the call after it fills in the address for the
    // state the server is in already.
    connect(services_.localServer, &MCPServerHost::runningChanged, this, &MCPServersTab::showLocalServer);
    showLocalServer();
    return row;
}

void MCPServersTab::showLocalServer() {
    const std::optional<quint16> port = services_.localServer->port();
    localAddress_->setText(port ? QStringLiteral("http://127.0.0.1:%1/mcp").arg(*port)
                                : QStringLiteral("Not running"));
}

// Takes no list: the pool is just told to refresh, so the servers file must be saved before this
// is called. Without a pool it does nothing, and the tab still edits the file.
void MCPServersTab::followChange() {
    if (services_.servers) {
        services_.servers->refresh();
    }
}

// The sheets are deleted here in the body, while the tab's members still exist, since their
// handlers use those members. A sheet that has already gone has left its QPointer null, and
// deleting null is allowed.
MCPServersTab::~MCPServersTab() {
    // The sheets are windows of their own; they go with the tab.
    delete addSheet_.data();
    delete editSheet_.data();
    delete quickAddSheet_.data();
}

void MCPServersTab::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for instance when a minimised window is
    // restored. Only a show made by the program, such as switching to this tab, reads the file
    // again.
    if (!event->spontaneous()) {
        reload();
    }
}

// Makes the file the source of what is shown, dropping the tab's own copy. The read can itself
// move an unreadable file aside, so it is more than a plain query.
void MCPServersTab::reload() {
    MCPServerConfigStorage::SettingsRead read = MCPServerConfigStorage::loadForSettings();
    // The reason is set only when the read failed, and movedTo then chooses between the two texts.
    // Passing both values to one arg() call fills them in a single pass, so a "%2" inside the
    // error text is left as it is. A later good read does not clear the notice.
    if (read.unreadable) {
        // Kept while the tab lives: the file is gone from its place after this.
        fileNotice_->setText(
            read.movedTo
                ? QStringLiteral("The MCP servers file could not be read (%1). It was moved to %2; the list "
                                 "below starts empty.")
                      .arg(*read.unreadable, *read.movedTo)
                : QStringLiteral("The MCP servers file could not be read (%1), nor moved aside; nothing "
                                 "changed here is saved until it can be.")
                      .arg(*read.unreadable));
        fileNotice_->show();
    }
    // After a failed read this list is shown like any other, so the page falls back to whatever
    // the storage returned with the error.
    setServers(std::move(read.servers));
    followChange();
}

// The one way the shown list changes. It replaces servers_ and the row widgets together, so
// references into the old list and pointers got from the row accessors must not be kept across
// this call.
void MCPServersTab::setServers(QList<MCPServerConfig> servers) {
    servers_ = std::move(servers);
    rebuild();
}

void MCPServersTab::rebuild() {
    SettingsStyle::removeChildrenLater(*list_);
    // Both maps hold bare pointers to widgets inside list_, so they have to be emptied along with
    // it. A leftover entry would let a status signal reach a widget that is about to be deleted.
    rows_.clear();
    presetButtons_.clear();
    // Counts the servers switched on, whether or not they are connected: three servers with one
    // switched off show "2 active".
    const auto active =
        std::ranges::count_if(servers_, [](const MCPServerConfig& server) { return server.enabled; });
    activeCount_->setText(QStringLiteral("%1 active").arg(active));

    if (servers_.isEmpty()) {
        QLabel* empty = SettingsStyle::label(
            QStringLiteral("No MCP servers configured. Add one to extend the agent with external tools."),
            Typography::bodySmall(), theme_, SettingsStyle::explanation(), list_, true);
        empty->setObjectName(QStringLiteral("MCPEmptyText"));
        empty->setContentsMargins(0, 8, 0, 8);
        listLayout_->addWidget(empty);
    }
    for (const MCPServerConfig& server : servers_) {
        listLayout_->addWidget(serverRow(server, list_));
    }
    // Worked out from the current list on each rebuild, so adding a preset removes its offer and
    // deleting the server can bring it back. When nothing remains, the "Quick add" heading is left
    // out too.
    const QList<MCPServerPreset> remaining = MCPServerPreset::quickAddable(servers_);
    if (!remaining.isEmpty()) {
        auto* block = new QWidget(list_);
        block->setObjectName(QStringLiteral("MCPQuickAdd"));
        auto* blockLayout = new QVBoxLayout(block);
        blockLayout->setContentsMargins(0, 0, 0, 0);
        blockLayout->setSpacing(6);
        blockLayout->addWidget(SettingsStyle::label(QStringLiteral("Quick add"),
                                                    Typography::captionSmallSemibold(), theme_,
                                                    SettingsStyle::secondaryText(), block));
        for (const MCPServerPreset& preset : remaining) {
            blockLayout->addWidget(presetRow(preset, block));
        }
        listLayout_->addWidget(block);
    }
}

// Builds one server's row and enters its widgets in rows_. The handlers capture a copy of the id
// and not the config, because the reference points into servers_, which the next setServers()
// replaces while the old row may still exist.
QWidget* MCPServersTab::serverRow(const MCPServerConfig& server, QWidget* parent) {
    auto* row = new RoundedPanel(theme_, &ThemePalette::bgInput, {}, 8, parent);
    row->setObjectName(QStringLiteral("MCPServerRow"));
    auto* stack = new QVBoxLayout(row);
    stack->setContentsMargins(8, 8, 8, 8);
    stack->setSpacing(4);
    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    Row widgets;

    widgets.enabled = new ToggleSwitch(QString(), row);
    // The switch has no text of its own, so this name is what a screen reader has to tell one
    // row's switch from another's.
    widgets.enabled->setAccessibleName(QStringLiteral("Enable ") + server.name);
    widgets.enabled->setChecked(server.enabled);
    StoredSettingControls::followAccent(*widgets.enabled, theme_);
    // Connected to clicked, which only a user's action emits, and not to toggled. Setting the
    // switch from the config therefore never saves the file or starts another reload.
    connect(widgets.enabled, &QAbstractButton::clicked, this,
            [this, id = server.id](bool checked) { setServerEnabled(id, checked); });
    line->addWidget(widgets.enabled);

    auto* names = new QVBoxLayout;
    names->setSpacing(3);
    names->addWidget(SettingsStyle::label(server.name, Typography::bodySmallSemibold(), theme_,
                                          SettingsStyle::primaryText(), row));
    auto* idLine = new QHBoxLayout;
    idLine->setSpacing(4);
    idLine->addWidget(
        SettingsStyle::label(server.id, Typography::codeSmall(), theme_, SettingsStyle::explanation(), row));
    idLine->addWidget(SettingsStyle::label(QStringLiteral("·"), Typography::codeSmall(), theme_,
                                           SettingsStyle::explanation(), row));
    auto* badge =
        new RoundedPanel(theme_, [](const ThemePalette& p) { return p.bgInput().opacity(0.5F); }, {}, 7, row);
    auto* badgeLayout = new QHBoxLayout(badge);
    badgeLayout->setContentsMargins(6, 1, 6, 1);
    badgeLayout->addWidget(SettingsStyle::label(transportBadge(server.transport), Typography::micro(), theme_,
                                                SettingsStyle::explanation(), badge));
    idLine->addWidget(badge);
    idLine->addStretch();
    names->addLayout(idLine);
    line->addLayout(names, 1);

    widgets.test = SettingsStyle::plainButton(QStringLiteral("Test"), Typography::captionSmallSemibold(),
                                              theme_, &ThemePalette::effectiveAccentLightVariant, row);
    connect(widgets.test, &QAbstractButton::clicked, this, [this, id = server.id] { testServer(id); });
    line->addWidget(widgets.test);
    auto* edit = SettingsStyle::plainButton(QString(), Typography::captionSmall(), theme_,
                                            SettingsStyle::explanation(), row);
    edit->setIcon(QIcon(IconMap::tinted(QStringLiteral("pencil"), 12,
                                        SettingsStyle::resolve(SettingsStyle::explanation(), theme_))));
    edit->setAccessibleName(QStringLiteral("Edit"));
    connect(edit, &QAbstractButton::clicked, this, [this, id = server.id] { editServer(id); });
    widgets.edit = edit;
    line->addWidget(edit);
    auto* remove = SettingsStyle::plainButton(
        QString(), Typography::captionSmall(), theme_,
        [](const ThemePalette&) { return ThemeColor::fixed(SystemColor::red()); }, row);
    remove->setIcon(QIcon(IconMap::tinted(QStringLiteral("trash"), 12, SystemColor::red())));
    remove->setAccessibleName(QStringLiteral("Delete"));
    connect(remove, &QAbstractButton::clicked, this, [this, id = server.id] { deleteServer(id); });
    widgets.remove = remove;
    line->addWidget(remove);
    stack->addLayout(line);

    // The test message sits in a widget of its own so that its symbol and text are shown and
    // hidden together. The symbol is added by showTestState() once there is a message.
    widgets.messageLine = new QWidget(row);
    auto* messageLayout = new QHBoxLayout(widgets.messageLine);
    messageLayout->setContentsMargins(32, 0, 0, 0);
    messageLayout->setSpacing(4);
    widgets.message = SettingsStyle::label(QString(), Typography::micro(), theme_,
                                           SettingsStyle::explanation(), widgets.messageLine, true);
    widgets.message->setObjectName(QStringLiteral("MCPTestMessage"));
    messageLayout->addWidget(widgets.message, 1);
    stack->addWidget(widgets.messageLine);
    widgets.status =
        SettingsStyle::label(QString(), Typography::micro(), theme_, SettingsStyle::explanation(), row, true);
    widgets.status->setObjectName(QStringLiteral("MCPServerStatus"));
    widgets.status->setContentsMargins(32, 0, 0, 0);
    widgets.status->hide();
    stack->addWidget(widgets.status);
    // What the server itself wrote to its error output: the reason a failed
    // test is most often found in.
    widgets.errorOutput = new QPlainTextEdit(row);
    widgets.errorOutput->setObjectName(QStringLiteral("MCPServerErrorOutput"));
    widgets.errorOutput->setAccessibleName(QStringLiteral("Server error output"));
    widgets.errorOutput->setReadOnly(true);
    widgets.errorOutput->setLineWrapMode(QPlainTextEdit::NoWrap);
    widgets.errorOutput->setFont(Typography::codeSmall());
    widgets.errorOutput->setMaximumHeight(120);
    widgets.errorOutput->hide();
    stack->addWidget(widgets.errorOutput);
    // The row must be in the map before the two calls that follow, since they find their widgets
    // by id and return silently when it is missing. They bring back a test result or connection
    // state from before the rebuild, which would otherwise be blank until the next signal.
    rows_.insert(server.id, widgets);
    showTestState(server.id);
    showServerStatus(server.id);
    return row;
}

QWidget* MCPServersTab::presetRow(const MCPServerPreset& preset, QWidget* parent) {
    auto* row = new RoundedPanel(theme_, &ThemePalette::bgInput, {}, 8, parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(8, 8, 8, 8);
    line->setSpacing(8);
    auto* symbol = new SymbolView(preset.icon, Typography::bodySmall().pixelSize(), theme_,
                                  &ThemePalette::effectiveAccentLightVariant, row);
    // A fixed width keeps the texts of all presets starting at the same place, however wide each
    // icon is.
    symbol->setFixedWidth(24);
    line->addWidget(symbol);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(SettingsStyle::label(preset.name, Typography::bodySmallSemibold(), theme_,
                                          SettingsStyle::primaryText(), row));
    texts->addWidget(SettingsStyle::finePrint(preset.description, theme_, row));
    if (const std::optional<QString> hint = credentialHint(preset.id)) {
        texts->addWidget(SettingsStyle::label(*hint, Typography::micro(), theme_,
                                              SettingsStyle::explanation(), row, true));
    }
    line->addLayout(texts, 1);
    QPushButton* add = SettingsStyle::prominentButton(QStringLiteral("Add"),
                                                      Typography::captionSmallSemibold(), theme_, row);
    // The visible text is "Add" on each of these buttons, so the accessible name adds which preset
    // it belongs to.
    add->setAccessibleName(QStringLiteral("Add ") + preset.name);
    connect(add, &QAbstractButton::clicked, this, [this, id = preset.id] { offerQuickAdd(id); });
    presetButtons_.insert(preset.id, add);
    line->addWidget(add);
    return row;
}

// Brings the Test button and the result line in step with the view state. It runs for each change
// signal and once for a new row, so it sets both directions of each state and can be called any
// number of times.
void MCPServersTab::showTestState(const QString& id) {
    const auto found = rows_.constFind(id);
    if (found == rows_.cend()) {
        return;
    }
    const Row& row = *found;
    const bool running = state_.isTestingMCPServer(id);
    row.test->setEnabled(!running);
    row.test->setText(running ? QStringLiteral("Testing…") : QStringLiteral("Test"));
    const std::optional<QString> message = state_.mcpTestMessage(id);
    // A missing message hides the whole line and leaves the old text in it, which is why the
    // visible state and not the text says whether there is a result.
    row.messageLine->setVisible(message.has_value());
    if (message) {
        // Success is read back from the message itself. A pass colours text and symbol alike; any
        // other message keeps the quiet text colour and gets an orange warning symbol.
        const bool ok = MCPServerTests::passed(*message);
        row.message->setText(*message);
        const QColor colour =
            SettingsStyle::resolve(ok ? SettingsStyle::success() : SettingsStyle::explanation(), theme_);
        MessageRowStyle::setForeground(*row.message, colour);
        row.message->setProperty("passed", ok);
        const QString symbol =
            ok ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("exclamationmark.triangle.fill");
        const QColor symbolColour = ok ? colour : SystemColor::orange();
        row.message->setToolTip(*message);
        // The symbol is made with the first message and found by its object name afterwards, so
        // repeated tests change one label instead of adding more. Index 0 puts it in front of the
        // text.
        auto* icon = row.messageLine->findChild<QLabel*>(QStringLiteral("MCPTestSymbol"));
        if (!icon) {
            icon = new QLabel(row.messageLine);
            icon->setObjectName(QStringLiteral("MCPTestSymbol"));
            static_cast<QHBoxLayout*>(row.messageLine->layout())->insertWidget(0, icon);
        }
        icon->setPixmap(IconMap::tinted(symbol, 10, symbolColour));
        icon->setProperty("symbol", symbol);
    }
    // Comes last in both this method and showServerStatus(), because the error output depends on
    // the test and the connection together, and either of them may have just changed.
    showErrorOutput(id);
}

void MCPServersTab::showServerStatus(const QString& id) {
    const auto found = rows_.constFind(id);
    if (found == rows_.cend()) {
        return;
    }
    // Without a pool there is no status for any server, and the label stays hidden as it does for
    // a server the pool does not know.
    const std::optional<MCPServerStatus> status =
        services_.servers ? services_.servers->status(id) : std::optional<MCPServerStatus>();
    found->status->setVisible(status.has_value());
    if (status) {
        found->status->setText(statusText(*status));
        found->status->setProperty("kind", int(status->kind));
        const bool failed = status->kind == MCPServerStatus::Kind::failed;
        MessageRowStyle::setForeground(*found->status,
                                       failed ? QColor(SystemColor::orange())
                                              : SettingsStyle::resolve(SettingsStyle::explanation(), theme_));
    }
    showErrorOutput(id);
}

// Decides from both sources whether the server's error output belongs under the row. It reads them
// afresh instead of taking a result from its callers, so it does not matter which of the two
// changed.
void MCPServersTab::showErrorOutput(const QString& id) {
    const auto found = rows_.constFind(id);
    if (found == rows_.cend()) {
        return;
    }
    const std::optional<QString> message = state_.mcpTestMessage(id);
    const std::optional<MCPServerStatus> status =
        services_.servers ? services_.servers->status(id) : std::optional<MCPServerStatus>();
    // An old failure message does not count while a new test runs, but a failed connection does.
    // So output from a failed test disappears when Test is pressed again, unless the background
    // connection has failed as well; a passed test does not hide it in that case either.
    const bool failed = (message && !MCPServerTests::passed(*message) && !state_.isTestingMCPServer(id)) ||
                        (status && status->kind == MCPServerStatus::Kind::failed);
    const QStringList errorOutput = failed ? services_.manager.errorOutput(id) : QStringList();
    // Outside a failure the list is empty, which clears the text as well as hiding the box, so
    // stale output cannot show up later.
    found->errorOutput->setPlainText(errorOutput.join(u'\n'));
    found->errorOutput->setVisible(!errorOutput.isEmpty());
}

// An unknown id yields a default Row of null pointers, which the row accessors rely on. isHidden()
// asks whether the label itself was hidden, so the answer is right even while the tab is not on
// screen.
QLabel* MCPServersTab::statusLabel(const QString& id) const {
    const Row row = rows_.value(id);
    return row.status && !row.status->isHidden() ? row.status : nullptr;
}

QPlainTextEdit* MCPServersTab::errorOutputView(const QString& id) const {
    return rows_.value(id).errorOutput;
}

ToggleSwitch* MCPServersTab::enabledSwitch(const QString& id) const {
    return rows_.value(id).enabled;
}
QAbstractButton* MCPServersTab::testButton(const QString& id) const {
    return rows_.value(id).test;
}
QAbstractButton* MCPServersTab::editButton(const QString& id) const {
    return rows_.value(id).edit;
}
QAbstractButton* MCPServersTab::deleteButton(const QString& id) const {
    return rows_.value(id).remove;
}
QLabel* MCPServersTab::testMessageLabel(const QString& id) const {
    const Row row = rows_.value(id);
    // Visibility is asked relative to list_, because the message is hidden through its parent line
    // and the tab itself may not be shown at the time.
    return row.messageLine && row.messageLine->isVisibleTo(list_) ? row.message : nullptr;
}
QAbstractButton* MCPServersTab::quickAddButton(const QString& presetId) const {
    return presetButtons_.value(presetId);
}
// Computed from the list and not from the keys of presetButtons_, whose hash order is arbitrary;
// the ids come in the order in which the presets are offered.
QList<QString> MCPServersTab::offeredPresets() const {
    QList<QString> ids;
    for (const MCPServerPreset& preset : MCPServerPreset::quickAddable(servers_)) {
        ids.append(preset.id);
    }
    return ids;
}

void MCPServersTab::closeConnection(const QString& id) {
    // Left to finish on its own; the child is told to end at once.
    services_.manager.close(id);
}

// Hands the vault the header names in the config along with the values typed in the sheet. Only an
// HTTP transport supplies names here; for the others get_if gives null and the list of names is
// empty.
void MCPServersTab::storeHeaders(const MCPServerConfig& server, const QMap<QString, QString>& typed) {
    const auto* http = std::get_if<MCPServerConfig::Http>(&server.transport);
    // Queued on the vault's worker before any read of the next connection.
    services_.manager.vault().updateHeaders(server.id, http ? http->secretHeaders : QStringList(), typed);
}

void MCPServersTab::setServerEnabled(const QString& id, bool enabled) {
    // From the file, not the tab's copy: what another writer added stays.
    QList<MCPServerConfig> servers = MCPServerConfigStorage::load();
    const auto found = std::ranges::find(servers, id, &MCPServerConfig::id);
    // The server may have been removed from the file since the row was drawn. Nothing is saved
    // then, and the reload takes the outdated row away.
    if (found == servers.end()) {
        reload();
        return;
    }
    found->enabled = enabled;
    MCPServerConfigStorage::save(servers);
    // Only switching off closes the connection here. Switching on is left to the reload below,
    // which ends by having the pool refresh from the file just saved.
    if (!enabled) {
        closeConnection(id);
    }
    reload();
}

// Removes the server from the file first and then clears what is kept under its id elsewhere: the
// test result, the live connection and the stored headers. Without that, a server added later
// under the same id would inherit them. An id not in the file leaves the list as it was.
void MCPServersTab::deleteServer(const QString& id) {
    QList<MCPServerConfig> servers = MCPServerConfigStorage::load();
    servers.removeIf([&](const MCPServerConfig& server) { return server.id == id; });
    MCPServerConfigStorage::save(servers);
    state_.forgetMCPServer(id);
    closeConnection(id);
    // A removed server's header values leave the keyring with it.
    services_.manager.vault().saveHeaders(id, {});
    // An edit sheet open for this very server is closed with it; a sheet for another server stays
    // open.
    if (editSheet_ && editSheet_->server().id == id) {
        editSheet_->deleteLater();
    }
    setServers(std::move(servers));
    followChange();
}

// Tests the config the row shows, taken from servers_ and not from the file. A request while that
// server's test is still running is dropped, so one server never has two tests started from here
// at once.
void MCPServersTab::testServer(const QString& id) {
    const auto found = std::ranges::find(servers_, id, &MCPServerConfig::id);
    if (found != servers_.end() && !state_.isTestingMCPServer(id)) {
        MCPServerTests::start(state_, services_, *found);
    }
}

void MCPServersTab::editServer(const QString& id) {
    const auto found = std::ranges::find(servers_, id, &MCPServerConfig::id);
    if (found == servers_.end()) {
        return;
    }
    // Only one edit sheet exists at a time, and opening another discards what was typed in the
    // first. Deleting it sets the QPointer to null before the new sheet is stored.
    delete editSheet_.data();
    editSheet_ = new MCPEditServerSheet(*found, theme_, this);
    connect(editSheet_, &MCPEditServerSheet::saved, this, &MCPServersTab::saveEdit);
    connect(editSheet_, &SettingsSheet::dismissed, editSheet_, &QObject::deleteLater);
    editSheet_->open();
}

// Replaces the server of the same id in the file's current list. If that id is no longer there,
// nothing is saved and the removed server is not brought back, but the sheet still closes.
void MCPServersTab::saveEdit(const MCPServerConfig& edited) {
    QList<MCPServerConfig> servers = MCPServerConfigStorage::load();
    const auto found = std::ranges::find(servers, edited.id, &MCPServerConfig::id);
    if (found != servers.end()) {
        *found = edited;
        // The typed values exist only in the sheet, so they are taken before it is released.
        storeHeaders(edited, editSheet_ ? editSheet_->headerValues() : QMap<QString, QString>());
        MCPServerConfigStorage::save(servers);
        // The old settings' connection must not serve the new ones, nor their
        // test's verdict stand for them.
        closeConnection(edited.id);
        state_.forgetMCPServer(edited.id);
        setServers(std::move(servers));
        followChange();
    }
    if (editSheet_) {
        // The sheet is the sender of the signal being handled, and the config may belong to it, so
        // its deletion waits for the event loop.
        editSheet_->deleteLater();
    }
}

void MCPServersTab::openAddSheet() {
    delete addSheet_.data();
    // The sheet gets the list as the file has it now, not the tab's copy. saveNew() checks the id
    // once more, because the file can change while the sheet is open.
    addSheet_ = new MCPAddServerSheet(MCPServerConfigStorage::load(), theme_, this);
    connect(addSheet_, &MCPAddServerSheet::saved, this, &MCPServersTab::saveNew);
    // Cancelling reloads too, so that changes made to the file while the sheet was open appear in
    // the list.
    connect(addSheet_, &SettingsSheet::dismissed, this, [this] {
        addSheet_->deleteLater();
        reload();
    });
    addSheet_->open();
}

void MCPServersTab::saveNew(const MCPServerConfig& added) {
    QList<MCPServerConfig> servers = MCPServerConfigStorage::load();
    // The file may have gained the id since the sheet opened: never two of one id.
    if (MCPServerFields::checkId(added.id, servers) == MCPServerFields::IdProblem::none) {
        // Reached only when the id passes the check. Otherwise neither the header values nor the
        // file are touched, and the list below shows what the file already holds.
        servers.append(added);
        storeHeaders(added, addSheet_ ? addSheet_->headerValues() : QMap<QString, QString>());
        MCPServerConfigStorage::save(servers);
    }
    if (addSheet_) {
        addSheet_->deleteLater();
    }
    setServers(std::move(servers));
    followChange();
}

// Only asks for confirmation; nothing is written until the sheet emits confirmed. An id that
// matches no preset is ignored.
void MCPServersTab::offerQuickAdd(const QString& presetId) {
    const std::optional<MCPServerPreset> preset = MCPServerPreset::find(presetId);
    if (!preset) {
        return;
    }
    delete quickAddSheet_.data();
    quickAddSheet_ = new MCPQuickAddSheet(*preset, theme_, this);
    connect(quickAddSheet_, &MCPQuickAddSheet::confirmed, this, &MCPServersTab::confirmQuickAdd);
    connect(quickAddSheet_, &SettingsSheet::dismissed, quickAddSheet_, &QObject::deleteLater);
    quickAddSheet_->open();
}

void MCPServersTab::confirmQuickAdd(const QString& presetId) {
    if (quickAddSheet_) {
        quickAddSheet_->deleteLater();
    }
    // The preset is looked up and saved by id, and the result is the whole saved list, ready to
    // show. An empty result means it gave no list to show, so the tab reads the file instead.
    if (std::optional<QList<MCPServerConfig>> saved = MCPServerPreset::quickAdd(presetId)) {
        setServers(std::move(*saved));
        followChange();
    } else {
        reload();
    }
}

} // namespace tolva

#include "moc_mcp_servers_tab.cpp"
