/*
 * Shows and edits what programs the agent may start and how they are confined, and lists the
 * commands of the session and the state of the hardware key store. Changes to the exec approvals
 * all pass through edit(), which hands them to editExecPolicy(), takes the resulting config into
 * config_ and redraws from it. The confinement controls bypass that path and work on the shared
 * CommandConfinement and its settings. Lists are rebuilt whole after a change, with old rows
 * removed later because the click being handled may come from one of them. The cards must be built
 * before the show methods fill them.
 */
#include "ui/settings/security_tab.h"

#include "engine/chat_view_state.h"
#include "platform/secure_enclave_service.h"
#include "sandbox/sandbox.h"
#include "ui/kit/color.h"
#include "ui/kit/icon_map.h"
#include "ui/kit/toggle_switch.h"
#include "ui/kit/typography.h"
#include "ui/settings/exec_policy_editor.h"
#include "ui/settings/settings_style.h"
#include "ui/settings/stored_setting_controls.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QJsonValue>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <ranges>

namespace tolva {

namespace {

ColorToken orange() {
    return [](const ThemePalette&) { return Color::accentOrange(); };
}

ColorToken green() {
    return [](const ThemePalette&) { return Color::accentGreen(); };
}

ColorToken inputAt(float opacity) {
    // The opacity is captured by value because the token is evaluated after this function has
    // returned.
    return [opacity](const ThemePalette& palette) { return palette.bgInput().opacity(opacity); };
}

// A command of many lines shows its first two; the rest is cut.
QString firstTwoLines(const QString& text) {
    const QStringList lines = text.split(u'\n');
    // "a\nb" stays as it is and "a\nb\nc" becomes "a\nb…". A trailing line break counts as well:
    // "a\nb\n" splits into three parts, the last one empty, and also gets the ellipsis.
    return lines.size() <= 2 ? text : lines.first(2).join(u'\n') + QStringLiteral("…");
}

// Installs the layout on the owner at once, so the owner must not have one yet. entryRow() and
// showHistory() later reach this layout through the owner's layout().
QVBoxLayout* stack(QWidget* owner, int spacing) {
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

} // namespace

// config_ is loaded from policyPath_, not from the parameter, which has been moved from by then.
// Members are initialised in the order of their declaration, so policyPath_ has to be declared
// before config_.
SecurityTab::SecurityTab(ChatViewState& viewModel, QString policyPath, const SecureEnclaveService* hardware,
                         ThemeManager& theme, QWidget* parent)
    : QWidget(parent), viewModel_(viewModel), theme_(theme), policyPath_(std::move(policyPath)),
      config_(ExecApprovalsStorage::load(policyPath_)) {
    QVBoxLayout* column = stack(this, 16);
    column->addWidget(execCard());
    column->addWidget(confinementCard());
    column->addWidget(historyCard());
    column->addWidget(biometricCard(hardware));
    connect(&viewModel_, &ChatViewState::systemRunHistoryChanged, this, &SecurityTab::showHistory);
    // Both write into widgets created by the cards above and would meet unset pointers if called
    // earlier.
    showConfig();
    showHistory();
}

// Builds the controls without values; showConfig() fills them, here at the start and again after
// each edit.
QWidget* SecurityTab::execCard() {
    auto* card = new SettingsCard(QStringLiteral("Exec approvals"), QStringLiteral("lock.shield.fill"),
                                  theme_, 10, this);
    QVBoxLayout& content = card->content();
    content.addWidget(SettingsStyle::description(
        QStringLiteral(
            "Controls which programs the agent may start: its commands and the project's builds, "
            "tests, linters and git hooks. Allowlist entries are glob patterns for resolved binary "
            "paths."),
        theme_, card));
    QLabel* path =
        SettingsStyle::label(QStringLiteral("Config file: ") + policyPath_, Typography::codeSmall(), theme_,
                             SettingsStyle::secondaryText(), card, true);
    // Lets the user select the path and copy it, for example to open the file in an editor.
    path->setTextInteractionFlags(Qt::TextSelectableByMouse);
    content.addWidget(path);

    auto* pickerRow = new QWidget(card);
    auto* pickerLine = new QHBoxLayout(pickerRow);
    pickerLine->setContentsMargins(0, 0, 0, 0);
    pickerLine->addWidget(SettingsStyle::label(QStringLiteral("Default security"), Typography::bodySmall(),
                                               theme_, SettingsStyle::primaryText(), pickerRow));
    picker_ = new QComboBox(pickerRow);
    picker_->setAccessibleName(QStringLiteral("Default security"));
    // Items are added in the order of allCases(). The handler below turns an index back into a
    // level through the same list, and showConfig() selects by the level's integer value, so the
    // enumerators have to count up from 0 in that order. Reordering one side alone would show or
    // store the wrong level.
    for (const ExecSecurityLevel level : allCases<ExecSecurityLevel>()) {
        picker_->addItem(title(level), rawValue(level));
    }
    pickerLine->addWidget(picker_);
    pickerLine->addStretch();
    content.addWidget(pickerRow);
    levelLine_ = SettingsStyle::finePrint(QString(), theme_, card);
    levelLine_->setObjectName(QStringLiteral("SecurityLevelLine"));
    content.addWidget(levelLine_);
    // activated is sent when the user picks an item, not when code sets the index, so showConfig()
    // does not start another edit.
    connect(picker_, &QComboBox::activated, this,
            [this](int index) { chooseSecurity(allCases<ExecSecurityLevel>()[index]); });

    askOnMiss_ = new ToggleSwitch(QStringLiteral("Ask on miss (when not in allowlist)"), card);
    askOnMiss_->setFont(Typography::bodySmall());
    SettingsStyle::tintText(*askOnMiss_, theme_, SettingsStyle::primaryText());
    StoredSettingControls::followAccent(*askOnMiss_, theme_);
    content.addWidget(askOnMiss_, 0, Qt::AlignLeft);
    // clicked carries the new checked state and, unlike toggled, is not sent by setChecked().
    // Refreshing the switch from the config therefore writes nothing.
    connect(askOnMiss_, &QAbstractButton::clicked, this, &SecurityTab::setAskOnMiss);

    allowlistSection_ = new QWidget(card);
    QVBoxLayout* section = stack(allowlistSection_, 6);
    auto* header = new QWidget(allowlistSection_);
    auto* headerLine = new QHBoxLayout(header);
    headerLine->setContentsMargins(0, 0, 0, 0);
    allowlistHeader_ = SettingsStyle::label(QString(), Typography::captionSmallSemibold(), theme_,
                                            SettingsStyle::secondaryText(), header);
    headerLine->addWidget(allowlistHeader_);
    headerLine->addStretch();
    QPushButton* clearAll = SettingsStyle::plainButton(QStringLiteral("Clear All"),
                                                       Typography::captionSmall(), theme_, orange(), header);
    clearAll_ = clearAll;
    headerLine->addWidget(clearAll);
    section->addWidget(header);
    // The rows have a container of their own, so that a rebuild can remove everything in it and
    // leave the header and "Clear All" alone.
    allowlistRows_ = new QWidget(allowlistSection_);
    stack(allowlistRows_, 6);
    section->addWidget(allowlistRows_);
    content.addWidget(allowlistSection_);
    connect(clearAll, &QAbstractButton::clicked, this, &SecurityTab::clearAllowlist);

    readsSection_ = new QWidget(card);
    QVBoxLayout* reads = stack(readsSection_, 6);
    readsHeader_ = SettingsStyle::label(QString(), Typography::captionSmallSemibold(), theme_,
                                        SettingsStyle::secondaryText(), readsSection_);
    reads->addWidget(readsHeader_);
    readsRows_ = new QWidget(readsSection_);
    stack(readsRows_, 6);
    reads->addWidget(readsRows_);
    content.addWidget(readsSection_);

    // Hidden until an edit fails; edit() sets both its text and its visibility.
    saveError_ = SettingsStyle::label(QString(), Typography::captionSmall(), theme_, orange(), card, true);
    saveError_->hide();
    content.addWidget(saveError_);
    return card;
}

QWidget* SecurityTab::confinementCard() {
    const CommandConfinement& confinement = CommandConfinement::shared();
    auto* card =
        new SettingsCard(QStringLiteral("Confinement"), QStringLiteral("lock.shield.fill"), theme_, 10, this);
    QVBoxLayout& content = card->content();
    // Holds a reason when confinement cannot work here, and nothing when it can. It is read once
    // while the card is built and decides which controls are enabled and which explanation is
    // shown.
    const std::optional<QString> unavailable = confinement.unavailableReason();
    // Tied directly to the stored setting, so switching it does not go through edit() or the
    // policy file.
    confine_ = StoredSettingControls::booleanSwitch(
        QStringLiteral("Confine the programs the tools start"), confinement.settings(),
        CommandConfinement::kSettingKey.toString(), !unavailable, theme_, card);
    content.addWidget(confine_, 0, Qt::AlignLeft);
    confinementLine_ =
        unavailable
            ? SettingsStyle::label(CommandConfinement::kUnavailableTitle.toString() + QStringLiteral(": ") +
                                       *unavailable,
                                   Typography::captionSmall(), theme_, orange(), card, true)
            : SettingsStyle::description(
                  QStringLiteral(
                      "A confined program can write only inside the project (but its git hooks, its "
                      "git configuration and .tolva), a temporary folder of its own and caches of the "
                      "project's own; every other write is refused. It reaches no desktop service, "
                      "keyring or agent, no other program's process, /tmp or /dev/shm, and all it "
                      "starts ends with its call."),
                  theme_, card);
    // QLabel guesses by default whether a text is rich text. The reason comes from outside this
    // class, and plain text shows it literally even if it contains something like a tag.
    confinementLine_->setTextFormat(Qt::PlainText);
    content.addWidget(confinementLine_);
    // What a confined run may reach of the network: the internet but nothing
    // of this computer's, or nothing at all.
    const QList<QJsonValue> networks{CommandConfinement::networkValue(ConfinedNetwork::internet),
                                     CommandConfinement::networkValue(ConfinedNetwork::none)};
    const QString networkKey = CommandConfinement::kNetworkSettingKey.toString();
    networkPicker_ = StoredSettingControls::picker(
        {CommandConfinement::networkName(ConfinedNetwork::internet),
         CommandConfinement::networkName(ConfinedNetwork::none)},
        networks, confinement.settings(), networkKey,
        [networks, networkKey](const UserDefaults& stored) {
            return StoredSettingControls::indexOfStored(stored, networkKey, networks, networks.first());
        },
        theme_, card);
    networkPicker_->setEnabled(!unavailable);
    auto* network = new QHBoxLayout;
    network->addWidget(SettingsStyle::description(QStringLiteral("Network:"), theme_, card));
    network->addWidget(networkPicker_);
    network->addStretch();
    content.addLayout(network);
    // The folders of the home a confined build reads its tools from.
    standardToolchain_ = SettingsStyle::description(
        QStringLiteral("Of the home folder, a confined program sees only these toolchain folders, read-only: "
                       "%1, and those added here.")
            .arg(CommandConfinement::standardToolchainFolders().join(QStringLiteral(", "))),
        theme_, card);
    // Folder names are shown literally too, whatever characters they contain.
    standardToolchain_->setTextFormat(Qt::PlainText);
    content.addWidget(standardToolchain_);
    toolchainRows_ = new QWidget(card);
    stack(toolchainRows_, 6);
    content.addWidget(toolchainRows_);
    auto* adding = new QHBoxLayout;
    adding->setSpacing(6);
    toolchainField_ = SettingsStyle::textField(QStringLiteral("A toolchain folder, e.g. ~/.local/share/pnpm"),
                                               theme_, card);
    toolchainField_->setObjectName(QStringLiteral("ToolchainFolderField"));
    // Only adding is switched off while confinement is unavailable; the remove buttons of folders
    // already added stay usable.
    toolchainField_->setEnabled(!unavailable);
    adding->addWidget(toolchainField_, 1);
    auto* add = new QPushButton(QStringLiteral("Add Folder"), card);
    // The field starts empty and sends no textChanged until it is edited, so the button has to
    // start disabled by hand.
    add->setEnabled(false);
    addToolchain_ = add;
    adding->addWidget(add);
    content.addLayout(adding);
    // textChanged also fires when code changes the field, so the clear() in addToolchainFolder()
    // disables the button again. A text of spaces counts as empty, as it would be trimmed to
    // nothing.
    connect(toolchainField_, &QLineEdit::textChanged, this, [this, unavailable](const QString& text) {
        addToolchain_->setEnabled(!unavailable && !text.trimmed().isEmpty());
    });
    connect(add, &QAbstractButton::clicked, this, [this] { addToolchainFolder(toolchainField_->text()); });
    // Neither showConfig() nor showHistory() touches these rows, so they get their first filling
    // here.
    showToolchainFolders();
    // What of that this system cannot enforce is said, never left out.
    const QStringList gaps = confinement.gaps();
    // The gaps are phrases that continue the sentence. Two of them, "can do X" and "can do Y",
    // give "a confined program can do X; it can do Y."
    confinementGaps_ = SettingsStyle::label(
        gaps.isEmpty() ? QString()
                       : QStringLiteral("Not enforced on this system: a confined program %1.")
                             .arg(gaps.join(QStringLiteral("; it "))),
        Typography::captionSmall(), theme_, orange(), card, true);
    confinementGaps_->setTextFormat(Qt::PlainText);
    // With confinement unavailable nothing is confined, and the orange reason above already says
    // so; a list of gaps would suggest that the rest is enforced.
    confinementGaps_->setVisible(!gaps.isEmpty() && !unavailable);
    content.addWidget(confinementGaps_);
    return card;
}

QWidget* SecurityTab::historyCard() {
    auto* card = new SettingsCard(QStringLiteral("Commands This Session"),
                                  QStringLiteral("list.bullet.rectangle"), theme_, 10, this);
    QVBoxLayout& content = card->content();
    content.addWidget(SettingsStyle::finePrint(
        QStringLiteral("system_run attempts this session — allowed and denied."), theme_, card));
    // This line and the list below take turns: showHistory() makes one of them visible, depending
    // on whether there are entries.
    historyEmpty_ =
        SettingsStyle::description(QStringLiteral("No system_run commands this session."), theme_, card);
    historyEmpty_->setContentsMargins(0, 8, 0, 8);
    content.addWidget(historyEmpty_);
    historyList_ = new QWidget(card);
    stack(historyList_, 4);
    content.addWidget(historyList_);
    return card;
}

QWidget* SecurityTab::biometricCard(const SecureEnclaveService* hardware) {
    auto* card =
        new SettingsCard(QStringLiteral("Biometric Lock"), QStringLiteral("faceid"), theme_, 10, this);
    QVBoxLayout& content = card->content();
    content.addWidget(SettingsStyle::description(QStringLiteral("API keys are stored in the system keyring."),
                                                 theme_, card));
    auto* status = new RoundedPanel(theme_, inputAt(0.5F), {}, 10, card);
    auto* line = new QHBoxLayout(status);
    line->setContentsMargins(8, 8, 8, 8);
    line->setSpacing(10);
    // The service may be null. That is treated like hardware that is not available, and the texts
    // below have fixed wording for it.
    const bool available = hardware && hardware->isAvailable();
    line->addWidget(new SymbolView(available ? QStringLiteral("checkmark.shield.fill")
                                             : QStringLiteral("xmark.shield.fill"),
                                   20, theme_, available ? green() : SettingsStyle::explanation(), status));
    auto* texts = new QWidget(status);
    QVBoxLayout* textStack = stack(texts, 3);
    enclaveTitle_ =
        SettingsStyle::label(hardware ? hardware->keyStoreSummary() : QStringLiteral("TPM 2.0 Unavailable"),
                             Typography::bodySmallSemibold(), theme_, SettingsStyle::primaryText(), texts);
    biometricLine_ = SettingsStyle::label(QString(), Typography::captionSmall(), theme_,
                                          SettingsStyle::explanation(), texts);
    // Shared by the first filling and the later refresh, so both use the same wording.
    const auto showBiometry = [this, hardware] {
        biometricLine_->setText(hardware ? hardware->biometricSummary() : QStringLiteral("Biometric: none"));
    };
    showBiometry();
    if (hardware) {
        // The label is the context object of the connection, which therefore ends when the label
        // is destroyed and cannot call into a deleted widget afterwards.
        connect(hardware, &SecureEnclaveService::probed, biometricLine_, showBiometry);
    }
    textStack->addWidget(enclaveTitle_);
    textStack->addWidget(biometricLine_);
    line->addWidget(texts);
    line->addStretch();
    content.addWidget(status);
    return card;
}

void SecurityTab::chooseSecurity(ExecSecurityLevel level) {
    // Passes on the change to one field rather than a whole config; the other fields are left to
    // editExecPolicy().
    edit([level](ExecApprovalsConfig& config) { config.security = level; });
}

void SecurityTab::setAskOnMiss(bool on) {
    edit([on](ExecApprovalsConfig& config) { config.askOnMiss = on; });
}

void SecurityTab::clearAllowlist() {
    edit([](ExecApprovalsConfig& config) { config.allowlist.clear(); });
}

void SecurityTab::removePattern(const QString& pattern) {
    // Every entry of the pattern, whatever its source: the pattern is the identity.
    edit([&pattern](ExecApprovalsConfig& config) {
        // The pattern is a reference to the copy held by the clicked button's handler. removeIf
        // takes out every match, so two entries with the same pattern but different sources both
        // disappear with one click.
        config.allowlist.removeIf(
            [&pattern](const ExecAllowlistEntry& entry) { return entry.pattern == pattern; });
    });
}

// The path identifies a read, just as the pattern identifies an allowlist entry.
void SecurityTab::removeRead(const QString& path) {
    edit([&path](ExecApprovalsConfig& config) {
        config.reads.removeIf([&path](const ExecReadEntry& entry) { return entry.path == path; });
    });
}

// The one way from a control to the policy file. The change is a function applied by
// editExecPolicy() rather than to config_ here, and config_ takes over whatever config comes back,
// also when there is an error. The screen thus shows the returned config, not merely what was
// clicked.
void SecurityTab::edit(const std::function<void(ExecApprovalsConfig&)>& change) {
    ExecPolicyEdit result = editExecPolicy(policyPath_, change);
    config_ = std::move(result.config);
    // A successful edit clears the message of an earlier failure. With the error "disk full" the
    // line reads "Could not save the exec approvals: disk full".
    saveError_->setText(result.error ? QStringLiteral("Could not save the exec approvals: ") + *result.error
                                     : QString());
    saveError_->setVisible(result.error.has_value());
    showConfig();
}

// Brings every control of the exec card in line with config_. It can be called at any time after
// the card is built and starts no edit itself.
void SecurityTab::showConfig() {
    {
        // setCurrentIndex() would announce the change; blocked, a mere refresh cannot be taken for
        // a choice by whatever listens to the picker. The block ends with the scope.
        const QSignalBlocker quiet(picker_);
        picker_->setCurrentIndex(int(config_.security));
    }
    levelLine_->setText(description(config_.security));
    {
        const QSignalBlocker quiet(askOnMiss_);
        askOnMiss_->setChecked(config_.askOnMiss);
    }
    // Hides header and "Clear All" together with the rows, since an empty list leaves nothing to
    // clear.
    allowlistSection_->setVisible(!config_.allowlist.isEmpty());
    allowlistHeader_->setText(QStringLiteral("Allowlist (%1)").arg(config_.allowlist.size()));
    // Removal is deferred because this often runs inside the click of a remove button in one of
    // these very rows; deleting it at once would destroy the button while its signal is still
    // being handled.
    SettingsStyle::removeChildrenLater(*allowlistRows_);
    // The handler keeps its own copy of the pattern. edit() replaces config_ and with it the list
    // this entry lives in, so a captured reference would be left dangling.
    for (const ExecAllowlistEntry& entry : config_.allowlist) {
        entryRow(*allowlistRows_, entry.pattern, entry.source, QStringLiteral("RemoveAllowlistEntry"),
                 QStringLiteral("Remove from allowlist"),
                 [this, pattern = entry.pattern] { removePattern(pattern); });
    }
    readsSection_->setVisible(!config_.reads.isEmpty());
    readsHeader_->setText(
        QStringLiteral("Reads outside the project always allowed (%1)").arg(config_.reads.size()));
    SettingsStyle::removeChildrenLater(*readsRows_);
    for (const ExecReadEntry& entry : config_.reads) {
        entryRow(*readsRows_, entry.path, QString(), QStringLiteral("RemoveReadEntry"),
                 QStringLiteral("Remove from the reads always allowed"),
                 [this, path = entry.path] { removeRead(path); });
    }
    // The card's height for its width is kept until told: rows made before
    // the tab is first shown would otherwise be squeezed into its old height.
    allowlistRows_->updateGeometry();
    readsRows_->updateGeometry();
}

// Builds one removable row for any of the three lists: allowlist, reads and toolchain folders. The
// list must already have a layout, and the handler must own what it needs, since it runs long
// after the entry passed in may be gone.
QWidget* SecurityTab::entryRow(QWidget& list, const QString& entry, const QString& source,
                               const QString& button, const QString& removeText,
                               std::function<void()> remove) {
    auto* row = new RoundedPanel(theme_, &ThemePalette::bgInput, {}, 6, &list);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(8, 4, 8, 4);
    line->setSpacing(6);
    line->addWidget(new SymbolView(QStringLiteral("checkmark.circle.fill"),
                                   Typography::captionSmall().pixelSize(), theme_,
                                   &ThemePalette::effectiveAccentLightVariant, row));
    line->addWidget(
        SettingsStyle::label(entry, Typography::codeSmall(), theme_, SettingsStyle::primaryText(), row));
    // Reads and toolchain folders are passed without a source and get no second label.
    if (!source.isEmpty()) {
        line->addWidget(
            SettingsStyle::label(source, Typography::micro(), theme_, SettingsStyle::explanation(), row));
    }
    line->addStretch();
    auto* removing = new QPushButton(row);
    // The remove…Button() lookups find the button by this name, so the string given by the caller
    // and the one searched there must match.
    removing->setObjectName(button);
    removing->setFlat(true);
    removing->setStyleSheet(QStringLiteral("QPushButton { border: none; }"));
    removing->setIcon(QIcon(IconMap::tinted(QStringLiteral("xmark.circle.fill"), 12,
                                            SettingsStyle::resolve(SettingsStyle::explanation(), theme_))));
    // The button shows nothing but an icon, so the tooltip and the accessible name are its only
    // wording, for the mouse and for screen readers.
    removing->setToolTip(removeText);
    removing->setAccessibleName(removeText);
    line->addWidget(removing);
    // With the tab as context the connection ends when either the tab or the button goes away.
    connect(removing, &QAbstractButton::clicked, this, std::move(remove));
    list.layout()->addWidget(row);
    return row;
}

void SecurityTab::showHistory() {
    const QList<SystemRunHistoryEntry>& history = viewModel_.systemRunHistory();
    // Exactly one of the two is visible, so an empty history shows its sentence instead of a blank
    // area.
    historyEmpty_->setVisible(history.isEmpty());
    historyList_->setVisible(!history.isEmpty());
    SettingsStyle::removeChildrenLater(*historyList_);
    // Walks the history backwards, so its last entry is at the top of the list.
    for (const SystemRunHistoryEntry& entry : std::views::reverse(history)) {
        auto* row = new RoundedPanel(theme_, inputAt(0.5F), {}, 6, historyList_);
        // Keeps the outcome on the row itself, where it can be read without interpreting icon,
        // colour or text.
        row->setProperty("allowed", entry.allowed);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(6, 6, 6, 6);
        line->setSpacing(6);
        line->addWidget(new SymbolView(entry.allowed ? QStringLiteral("checkmark.circle.fill")
                                                     : QStringLiteral("xmark.circle.fill"),
                                       Typography::captionSmall().pixelSize(), theme_,
                                       entry.allowed ? green() : orange(), row),
                        0, Qt::AlignTop);
        auto* texts = new QWidget(row);
        QVBoxLayout* textStack = stack(texts, 2);
        textStack->addWidget(SettingsStyle::label(entry.resolvedPath, Typography::codeSmall(), theme_,
                                                  SettingsStyle::primaryText(), texts, true));
        QLabel* command = SettingsStyle::label(firstTwoLines(entry.command), Typography::micro(), theme_,
                                               SettingsStyle::explanation(), texts, true);
        command->setObjectName(QStringLiteral("HistoryCommand"));
        textStack->addWidget(command);
        line->addWidget(texts, 1);
        // Denied is tested first because unconfined matters only for a command that ran. Allowed
        // and unconfined gives "Allowed unconfined", allowed alone "Allowed", and a denied command
        // reads "Denied" whatever its other flag says.
        const QString verdict = !entry.allowed     ? QStringLiteral("Denied")
                                : entry.unconfined ? QStringLiteral("Allowed unconfined")
                                                   : QStringLiteral("Allowed");
        line->addWidget(SettingsStyle::label(verdict, Typography::micro(), theme_,
                                             entry.allowed ? green() : SettingsStyle::explanation(), row),
                        0, Qt::AlignTop);
        historyList_->layout()->addWidget(row);
    }
}

void SecurityTab::addToolchainFolder(const QString& folder) {
    CommandConfinement& confinement = CommandConfinement::shared();
    // Sends the complete list with the new folder at its end, not just the addition. Spaces around
    // the text are dropped: " ~/tools " is added as "~/tools".
    confinement.setAddedToolchainFolders(confinement.addedToolchainFolders() << folder.trimmed());
    toolchainField_->clear();
    // Reads the list back from the confinement, so the rows show what it holds now rather than
    // what was typed.
    showToolchainFolders();
}

void SecurityTab::removeToolchainFolder(const QString& folder) {
    CommandConfinement& confinement = CommandConfinement::shared();
    QStringList added = confinement.addedToolchainFolders();
    // Takes out every entry equal to the folder. The comparison is by exact text, so it has to be
    // the string the row was built from, which its handler keeps as a copy.
    added.removeAll(folder);
    confinement.setAddedToolchainFolders(added);
    showToolchainFolders();
}

// Rebuilds the rows from the shared confinement, as nothing here keeps a list of its own. Old rows
// go later for the same reason as in showConfig(): the click may come from one of them.
void SecurityTab::showToolchainFolders() {
    SettingsStyle::removeChildrenLater(*toolchainRows_);
    const QStringList added = CommandConfinement::shared().addedToolchainFolders();
    toolchainRows_->setVisible(!added.isEmpty());
    for (const QString& folder : added) {
        entryRow(*toolchainRows_, folder, QString(), QStringLiteral("RemoveToolchainFolder"),
                 QStringLiteral("Remove from the toolchain folders"),
                 [this, folder] { removeToolchainFolder(folder); });
    }
    // Announces the changed height, as showConfig() does for its two lists.
    toolchainRows_->updateGeometry();
}

QAbstractButton* SecurityTab::removeToolchainButton(qsizetype row) const {
    const QList<QPushButton*> buttons =
        toolchainRows_->findChildren<QPushButton*>(QStringLiteral("RemoveToolchainFolder"));
    // The row counts from 0 and must not be negative, as only the upper end is tested. With two
    // buttons, 1 gives the second and 2 gives null.
    return row < buttons.size() ? buttons.at(row) : nullptr;
}

QAbstractButton* SecurityTab::removeButton(qsizetype row) const {
    // Searches below the allowlist's container only, by the name showConfig() gives these buttons;
    // "Clear All" lies outside it.
    const QList<QPushButton*> buttons =
        allowlistRows_->findChildren<QPushButton*>(QStringLiteral("RemoveAllowlistEntry"));
    return row < buttons.size() ? buttons.at(row) : nullptr;
}

QAbstractButton* SecurityTab::removeReadButton(qsizetype row) const {
    const QList<QPushButton*> buttons =
        readsRows_->findChildren<QPushButton*>(QStringLiteral("RemoveReadEntry"));
    return row < buttons.size() ? buttons.at(row) : nullptr;
}

QList<QWidget*> SecurityTab::historyRows() const {
    // Limited to direct children, because each row holds labels and containers that would
    // otherwise be counted as rows too. The order is that of showHistory(), last entry first.
    return historyList_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
}

} // namespace tolva

#include "moc_security_tab.cpp"
