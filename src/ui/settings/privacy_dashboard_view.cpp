/*
 * Shows where chat data goes and what the machine is, and generates a privacy manifest for the
 * project folder. The constructor builds five cards and leaves the changing texts empty; follow
 * then fills them from the view model and the registry, and runs again on the signals connected at
 * the end of the constructor. local_ is the result that decides the subtitle, the badge and the
 * highlighted row. MachineHardware::read is a separate step whose result is passed in.
 * generatePrivacyManifest runs as a coroutine and reports its end through generationFinished.
 */
#include "ui/settings/privacy_dashboard_view.h"

#include "devservices/privacy_manifest.h"
#include "engine/chat_view_model.h"
#include "os/tolva_logger.h"
#include "os/user_defaults.h"
#include "providers/ai_model_registry.h"
#include "tools/exec/text_file.h"
#include "ui/kit/color.h"
#include "ui/kit/icon_map.h"
#include "ui/kit/theme_manager.h"
#include "ui/kit/toggle_switch.h"
#include "ui/kit/typography.h"
#include "ui/panels/tool_panel_parts.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>
#include <unistd.h>

namespace tolva {

namespace {

using namespace ToolPanelParts;

// The same in light and dark looks, unlike the green and orange below, which are resolved against
// the theme's appearance.
const QColor kCloudBlue = QColor::fromRgbF(0.24F, 0.53F, 0.98F);

// Used when the constructor is given no chooser. The dialog starts in the home folder with the
// proposed name filled in. Cancelling returns an empty path, which becomes nullopt so that the
// caller can tell it from a choice.
std::optional<QString> desktopSaveChooser(QWidget* parent, const QString& proposedName) {
    const QString path = QFileDialog::getSaveFileName(parent, QStringLiteral("Save Privacy Manifest"),
                                                      QDir::home().filePath(proposedName),
                                                      QStringLiteral("Privacy manifest (*.xcprivacy)"));
    return path.isEmpty() ? std::nullopt : std::optional(path);
}

// Reads at most 1 MiB (1 << 20 bytes). A missing or unreadable file gives an empty string, which
// the callers below treat like a file without the wanted value.
QString readSmall(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.read(1 << 20)) : QString();
}

} // namespace

// Takes the processor name and the memory size from the proc and sys trees under root, so a copy
// of those trees in another folder can be read too. What cannot be read is not reported as an
// error: the name stays kUnknownProcessor and the size falls back to sysconf.
MachineHardware MachineHardware::read(const QString& root) {
    // Makes sure of one closing slash, so that relative paths can be appended: "/" stays as it is
    // and leads to "/proc/cpuinfo", while "/data/copy" becomes "/data/copy/".
    const QString base = root.endsWith(u'/') ? root : root + u'/';
    MachineHardware hardware{.processor = kUnknownProcessor};
    for (const QString& line : readSmall(base + QStringLiteral("proc/cpuinfo")).split(u'\n')) {
        if (line.startsWith(u"model name")) {
            // For "model name : Example CPU" this gives "Example CPU". Without a colon indexOf
            // returns -1 and the slice is the whole line, which is why the colon is tested again
            // below. The first usable line ends the search, since cpuinfo repeats the name for
            // each logical processor.
            const QString name = line.sliced(line.indexOf(u':') + 1).trimmed();
            if (!name.isEmpty() && line.contains(u':')) {
                hardware.processor = name;
                break;
            }
        }
    }
    const QString memory = base + QStringLiteral("sys/devices/system/memory");
    bool ok = false;
    // The kernel writes this size in hexadecimal without a prefix: "8000000" means 134217728
    // bytes, or 128 MiB, and would be far too small if read as decimal. An empty or malformed text
    // clears ok and skips the block count.
    const qint64 blockSize =
        readSmall(memory + QStringLiteral("/block_size_bytes")).trimmed().toLongLong(&ok, 16);
    if (ok && blockSize > 0) {
        // Each memory block is a folder of its own, named "memory" and a number; the Dirs filter
        // leaves out plain files whose names also fit the pattern.
        const QStringList blocks = QDir(memory).entryList({QStringLiteral("memory*")}, QDir::Dirs);
        for (const QString& block : blocks) {
            // Only blocks that are online count. With blocks of 128 MiB, 128 of them add up to 16
            // GiB. A block whose state cannot be read gives an empty text and is left out.
            if (readSmall(memory + u'/' + block + QStringLiteral("/online")).trimmed() == u"1") {
                hardware.memoryBytes += blockSize;
            }
        }
    }
    // Reached when no block was counted. sysconf reports on the running machine whatever root
    // says, and its pages can come to less than the installed memory, because the kernel keeps
    // some for itself; that is why the blocks are tried first.
    if (hardware.memoryBytes == 0) {
        const long pages = ::sysconf(_SC_PHYS_PAGES);
        const long pageSize = ::sysconf(_SC_PAGESIZE);
        // sysconf returns -1 on failure, so both values must be positive or the size stays 0.
        // Widening before the product avoids overflow where long has 32 bits: 4194304 pages of
        // 4096 bytes are 17179869184 bytes.
        hardware.memoryBytes = pages > 0 && pageSize > 0 ? qint64(pages) * pageSize : 0;
    }
    return hardware;
}

// Builds the widgets first and connects the signals last, because follow writes to labels, rows
// and the button without checking for null. An empty chooseSaveFile is replaced by the desktop
// dialog, so chooseSaveFile_ can be called without a test later.
PrivacyDashboardView::PrivacyDashboardView(ChatViewModel& viewModel, AIModelRegistry& registry,
                                           UserDefaults& defaults, ThemeManager& theme,
                                           SaveChooser chooseSaveFile, MachineHardware hardware,
                                           QWidget* parent)
    : QWidget(parent), viewModel_(viewModel), registry_(registry), defaults_(defaults), theme_(theme),
      chooseSaveFile_(chooseSaveFile ? std::move(chooseSaveFile) : SaveChooser(desktopSaveChooser)),
      hardware_(std::move(hardware)) {
    setObjectName(QStringLiteral("PrivacyDashboardView"));
    // These colours are resolved once and handed to the widgets as plain values; follow resolves
    // the ones that depend on the state again.
    const ThemePalette palette = theme.palette();
    const QPalette appearance = theme.appearance();
    const QColor accent = theme.resolve(palette.effectiveAccent());
    const QColor primary = theme.resolve(palette.textPrimary());
    const QColor muted = theme.resolve(palette.textMuted());
    const QColor green = Color::accentGreen().resolved(appearance);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    // Adds a heading row to a card's column. The icon and the text are made without a parent;
    // adding the row to a layout that already belongs to a widget hands them to that widget, which
    // then owns them.
    const auto section = [&](QVBoxLayout* into, const QString& title, const QString& symbol) {
        auto* row = new QHBoxLayout;
        row->setSpacing(6);
        auto* icon = new QLabel;
        icon->setPixmap(IconMap::tinted(symbol, Typography::captionSemibold().pixelSize(), accent));
        row->addWidget(icon);
        QLabel* text = label(title.toUpper(), Typography::captionSemibold(),
                             theme.resolve(palette.textSecondary()), nullptr);
        row->addWidget(text);
        row->addStretch(1);
        into->addLayout(row);
    };
    const auto vertical = [](QWidget* box) {
        auto* layout = new QVBoxLayout(box);
        layout->setContentsMargins(16, 16, 16, 16);
        layout->setSpacing(12);
        return layout;
    };

    // Hero.
    auto* hero = new QWidget;
    auto* heroRow = new QHBoxLayout(hero);
    heroRow->setContentsMargins(16, 16, 16, 16);
    heroRow->setSpacing(10);
    auto* shield = new QLabel(hero);
    shield->setPixmap(IconMap::tinted(QStringLiteral("lock.shield.fill"), 28, accent));
    heroRow->addWidget(shield);
    auto* heroTexts = new QVBoxLayout;
    heroTexts->setSpacing(3);
    heroTexts->addWidget(label(QStringLiteral("Privacy & On-Device"), Typography::heading2(), primary, hero));
    subtitle_ = label({}, Typography::bodySmall(), theme.resolve(palette.textSecondary()), hero);
    subtitle_->setObjectName(QStringLiteral("HeroSubtitle"));
    subtitle_->setWordWrap(true);
    heroTexts->addWidget(subtitle_);
    heroRow->addLayout(heroTexts, 1);
    badge_ = label({}, Typography::captionSmallSemibold(), green, hero);
    badge_->setObjectName(QStringLiteral("StatusBadge"));
    heroRow->addWidget(badge_);
    column->addWidget(card(hero));

    // Data flow.
    auto* flow = new QWidget;
    QVBoxLayout* flowColumn = vertical(flow);
    section(flowColumn, QStringLiteral("Data Flow"), QStringLiteral("arrow.left.arrow.right"));
    // Builds one row of the data flow card. It has two results, the row as the return value and
    // its title label through labelOut, because follow later changes both for the cloud row.
    const auto flowRow = [&](const QString& symbol, QLabel*& labelOut, const QString& text,
                             const QString& detail, const QColor& color, const QString& trailing) {
        auto* row = new QWidget(flow);
        // Asks the plain widget to draw the style sheet background that follow sets to mark the
        // active row.
        row->setAttribute(Qt::WA_StyledBackground);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(8, 8, 8, 8);
        line->setSpacing(10);
        auto* icon = new QLabel(row);
        icon->setFixedWidth(28);
        icon->setPixmap(IconMap::tinted(symbol, 14, color));
        line->addWidget(icon);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* top = new QHBoxLayout;
        top->setSpacing(6);
        labelOut = label(text, Typography::bodySmallMedium(), primary, row);
        top->addWidget(labelOut);
        // Both rows get this tag; follow shows it in one and hides it in the other.
        QLabel* active = label(QStringLiteral("ACTIVE"), Typography::micro(), Qt::white, row);
        active->setObjectName(QStringLiteral("ActiveTag"));
        active->setStyleSheet(
            QStringLiteral("background: %1; border-radius: 6px; padding: 1px 6px;").arg(color.name()));
        top->addWidget(active);
        top->addStretch(1);
        texts->addLayout(top);
        QLabel* detailLabel = label(detail, Typography::captionSmall(), muted, row);
        detailLabel->setObjectName(QStringLiteral("FlowDetail"));
        texts->addWidget(detailLabel);
        line->addLayout(texts, 1);
        auto* lock = new QLabel(row);
        lock->setPixmap(IconMap::tinted(trailing, 12, color));
        line->addWidget(lock);
        flowColumn->addWidget(row);
        return row;
    };
    // Needed only because flowRow has to write its label somewhere; the local row's title stays as
    // it is, so no member keeps it.
    QLabel* localLabel = nullptr;
    localRow_ = flowRow(QStringLiteral("desktopcomputer"), localLabel, QStringLiteral("Local (Ollama)"),
                        QStringLiteral("Requests stay on this computer \u2014 nothing leaves localhost"),
                        green, QStringLiteral("lock.fill"));
    // The title and detail start empty, since they depend on the provider and are set by follow.
    cloudRow_ = flowRow(QStringLiteral("cloud"), cloudLabel_, QString(), QString(), kCloudBlue,
                        QStringLiteral("arrow.up.forward.circle"));
    cloudLabel_->setObjectName(QStringLiteral("CloudRowLabel"));
    // Searched from the row and not from the view, because the local row has a label of the same
    // name. It finds the label that flowRow made but does not return.
    cloudDetail_ = cloudRow_->findChild<QLabel*>(QStringLiteral("FlowDetail"));
    column->addWidget(card(flow));

    // Controls.
    auto* controls = new QWidget;
    QVBoxLayout* controlsColumn = vertical(controls);
    section(controlsColumn, QStringLiteral("Privacy Controls"), QStringLiteral("slider.horizontal.3"));
    auto* toggleRow = new QHBoxLayout;
    auto* toggleTexts = new QVBoxLayout;
    toggleTexts->setSpacing(2);
    toggleTexts->addWidget(
        label(QStringLiteral("Show Privacy Badge"), Typography::bodySmallSemibold(), primary, controls));
    toggleTexts->addWidget(
        label(QStringLiteral("Display a shield icon in the top bar when running fully local."),
              Typography::captionSmall(), muted, controls));
    toggleRow->addLayout(toggleTexts, 1);
    badgeToggle_ = new ToggleSwitch({}, controls);
    badgeToggle_->setObjectName(QStringLiteral("ShowPrivacyBadge"));
    badgeToggle_->setAccessibleName(QStringLiteral("Show Privacy Badge"));
    // A missing value or one that is not a boolean counts as on.
    const QJsonValue stored = defaults_.value(kShowPrivacyBadgeKey);
    // Set before the connection below, so that showing the stored state, or the default, does not
    // write it back to the settings.
    badgeToggle_->setChecked(stored.isBool() ? stored.toBool() : true);
    connect(badgeToggle_, &QAbstractButton::toggled, this,
            [this](bool on) { defaults_.set(kShowPrivacyBadgeKey, on); });
    toggleRow->addWidget(badgeToggle_);
    controlsColumn->addLayout(toggleRow);
    column->addWidget(card(controls));

    // On-device status.
    auto* device = new QWidget;
    QVBoxLayout* deviceColumn = vertical(device);
    section(deviceColumn, QStringLiteral("On-Device Status"), QStringLiteral("cpu"));
    auto* hardwareRow = new QWidget(device);
    hardwareRow->setAttribute(Qt::WA_StyledBackground);
    hardwareRow->setStyleSheet(QStringLiteral("background: %1; border-radius: 8px;").arg(rgba(accent, 0.06)));
    auto* hardwareLine = new QHBoxLayout(hardwareRow);
    hardwareLine->setContentsMargins(8, 8, 8, 8);
    hardwareLine->setSpacing(10);
    auto* cpu = new QLabel(hardwareRow);
    cpu->setPixmap(IconMap::tinted(QStringLiteral("cpu"), 20, accent));
    hardwareLine->addWidget(cpu);
    auto* machine = new QVBoxLayout;
    machine->setSpacing(2);
    processor_ = label(hardware_.processor, Typography::bodySemibold(), primary, hardwareRow);
    processor_->setObjectName(QStringLiteral("Processor"));
    machine->addWidget(processor_);
    // Shifting by 30 divides by 1073741824 and rounds down: 17179869184 bytes show as 16, but
    // 17000000000 as 15. An unknown size shows as 0.
    memory_ = label(QString::number(hardware_.memoryBytes >> 30) + QStringLiteral(" GB Memory"),
                    Typography::captionSmall(), muted, hardwareRow);
    memory_->setObjectName(QStringLiteral("Memory"));
    machine->addWidget(memory_);
    hardwareLine->addLayout(machine, 1);
    auto* modelsColumn = new QVBoxLayout;
    modelsColumn->setSpacing(2);
    QLabel* modelsTitle = label(QStringLiteral("Local Models"), Typography::captionSmallSemibold(),
                                theme.resolve(palette.textSecondary()), hardwareRow);
    modelsTitle->setAlignment(Qt::AlignRight);
    modelsColumn->addWidget(modelsTitle);
    models_ = label({}, Typography::micro(), muted, hardwareRow);
    models_->setAlignment(Qt::AlignRight);
    modelsColumn->addWidget(models_);
    hardwareLine->addLayout(modelsColumn);
    deviceColumn->addWidget(hardwareRow);
    // Created in every case; follow shows it only while the registry lists no Ollama models.
    hint_ = new QWidget(device);
    auto* hintRow = new QHBoxLayout(hint_);
    hintRow->setContentsMargins(0, 0, 0, 0);
    hintRow->setSpacing(10);
    auto* download = new QLabel(hint_);
    download->setPixmap(
        IconMap::tinted(QStringLiteral("arrow.down.circle"), Typography::bodyMedium().pixelSize(), muted));
    hintRow->addWidget(download);
    auto* hintTexts = new QVBoxLayout;
    hintTexts->setSpacing(2);
    hintTexts->addWidget(
        label(QStringLiteral("No local models installed"), Typography::bodySmallMedium(), primary, hint_));
    QLabel* hintText =
        label(QStringLiteral("Install Ollama and pull a model (e.g. `ollama pull llama3.2`) for fully local "
                             "inference \u2014 then pick it under Settings \u2192 AI \u2192 Ollama."),
              Typography::captionSmall(), muted, hint_);
    hintText->setWordWrap(true);
    hintTexts->addWidget(hintText);
    hintRow->addLayout(hintTexts, 1);
    deviceColumn->addWidget(hint_);
    column->addWidget(card(device));

    // Manifest.
    auto* manifest = new QWidget;
    QVBoxLayout* manifestColumn = vertical(manifest);
    section(manifestColumn, QStringLiteral("Privacy Manifest"), QStringLiteral("doc.text.fill"));
    QLabel* about = label(
        QStringLiteral("For an app built for Apple's platforms in the chat's project folder: generate the "
                       "PrivacyInfo.xcprivacy manifest that its App Store submission needs, listing the "
                       "APIs it uses and the data it collects. Tolva itself keeps no such record."),
        Typography::bodySmall(), muted, manifest);
    about->setWordWrap(true);
    manifestColumn->addWidget(about);
    generate_ = new QPushButton(QStringLiteral("Generate Privacy Manifest"), manifest);
    generate_->setObjectName(QStringLiteral("GenerateManifest"));
    generate_->setFont(Typography::bodySmallSemibold());
    generate_->setIcon(QIcon(
        IconMap::tinted(QStringLiteral("doc.badge.plus"), Typography::bodyMedium().pixelSize(), Qt::white)));
    generate_->setStyleSheet(
        QStringLiteral("QPushButton { color: white; background: %1; border: none; border-radius: 8px;"
                       " padding: 8px 12px; } QPushButton:disabled { color: rgba(255,255,255,0.5); }")
            .arg(accent.name()));
    generate_->setToolTip(QStringLiteral("Analyses the chat's project folder"));
    connect(generate_, &QAbstractButton::clicked, this, &PrivacyDashboardView::generatePrivacyManifest);
    manifestColumn->addWidget(generate_, 0, Qt::AlignLeft);
    column->addWidget(card(manifest));
    column->addStretch(1);

    // These signals cover what follow reads: the model and provider in use, the service itself,
    // the working directory, the model lists and the provider configurations. A new input to
    // follow needs its signal added here as well.
    MultiProviderAIService* service = viewModel_.aiService();
    connect(service, &MultiProviderAIService::currentModelChanged, this, &PrivacyDashboardView::follow);
    connect(service, &MultiProviderAIService::currentProviderChanged, this, &PrivacyDashboardView::follow);
    connect(&viewModel_, &ChatViewModel::aiServiceChanged, this, &PrivacyDashboardView::follow);
    connect(&viewModel_, &ChatViewModel::workingDirectoryChanged, this, &PrivacyDashboardView::follow);
    connect(&registry_, &AIModelRegistry::modelsChanged, this, &PrivacyDashboardView::follow);
    connect(&registry_, &AIModelRegistry::providerConfigurationChanged, this, &PrivacyDashboardView::follow);
    // The signals tell only of later changes, so the first state is filled in by hand; until then
    // the subtitle, the badge and the cloud row have no text.
    follow();
}

// Turns a finished block into a card of this view and returns the same widget, so that the call
// can stand inside addWidget. Giving it a parent here also settles who deletes it.
QWidget* PrivacyDashboardView::card(QWidget* content) {
    content->setParent(this);
    content->setObjectName(QStringLiteral("PrivacyCard"));
    content->setAttribute(Qt::WA_StyledBackground);
    // The name selector keeps the border and background on the card; a bare rule would also pass
    // to the labels and rows inside it.
    content->setStyleSheet(
        QStringLiteral("#PrivacyCard { background: %1; border: 1px solid %2; border-radius: 14px; }")
            .arg(theme_.resolve(theme_.palette().bgCard()).name(),
                 theme_.resolve(theme_.palette().borderCrisp()).name()));
    return content;
}

// Works everything out again from the current state and keeps nothing from earlier calls, so it
// can run after any of its signals, in any order and repeatedly.
void PrivacyDashboardView::follow() {
    const MultiProviderAIService* service = viewModel_.aiService();
    // The selected model's provider wins over the service's own setting, which is used only while
    // no model is selected.
    const AIProvider provider =
        service->currentModel() ? service->currentModel()->provider : service->currentProvider();
    // The provider that answers the chat (the selected model's, else the
    // service's) is also where its reviews and reflections go.
    const ProviderConfiguration configuration =
        registry_.getProviderConfig(provider).value_or(ProviderConfiguration::make(provider));
    // Decided by the configuration and not by the provider's name. A provider without a stored
    // configuration is judged by the one that make builds for it.
    local_ = configuration.staysOnThisComputer();
    const QPalette appearance = theme_.appearance();
    const QColor green = Color::accentGreen().resolved(appearance);
    const QColor status = local_ ? green : Color::accentOrange().resolved(appearance);
    subtitle_->setText(
        local_ ? QStringLiteral("Chat requests, reviews and reflections stay on this computer (Ollama). Only "
                                "network tools such as web search, images an answer links to and a cloud "
                                "voice you turn on reach outside.")
               : QStringLiteral("Chat requests, reviews and reflections go to %1, with the files and memory "
                                "they quote, and to no other provider.")
                     .arg(displayName(provider)));
    // The dot and the space make up exactly two characters, which badgeText cuts off again; a
    // different prefix has to be changed in both places.
    badge_->setText(QStringLiteral("\u25cf ") +
                    (local_ ? QStringLiteral("Local Active") : QStringLiteral("Cloud Active")));
    setTextColor(*badge_, status);
    badge_->setStyleSheet(
        QStringLiteral("background: %1; border-radius: 10px; padding: 6px 10px;").arg(rgba(status, 0.12)));
    // While the chat is local the row names no provider and stands for cloud providers in general.
    cloudLabel_->setText(local_ ? QStringLiteral("Cloud providers")
                                : displayName(provider) + QStringLiteral(" API"));
    // What is known of the way there; what the provider keeps is its terms' matter.
    const bool plain = !local_ && QUrl(configuration.requestBaseURL()).scheme() != u"https";
    // An active cloud provider whose base address uses anything but https gets the warning. For a
    // local provider plain stays false, since its own address, often http, says nothing about the
    // cloud row.
    cloudDetail_->setText(
        plain ? QStringLiteral("Not encrypted in transit (http); kept as the provider's terms say")
              : QStringLiteral("Encrypted in transit; kept as the provider's terms say"));
    // Shows or hides the row's tag and tints its background. It counts on flowRow having put an
    // ActiveTag into the row, as the search result is used without a test.
    const auto activate = [](QWidget* row, bool active, const QColor& color) {
        row->findChild<QLabel*>(QStringLiteral("ActiveTag"))->setVisible(active);
        row->setStyleSheet(QStringLiteral("background: %1; border-radius: 8px;")
                               .arg(active ? rgba(color, 0.06) : QStringLiteral("transparent")));
    };
    // The two calls get opposite values, so exactly one row is marked at a time.
    activate(localRow_, local_, green);
    activate(cloudRow_, !local_, kCloudBlue);
    // Means that the registry lists at least one Ollama model; it does not depend on which
    // provider the chat uses, so "Installed" can stand beside an active cloud row.
    const bool installed = !registry_.getModels(AIProvider::ollama).isEmpty();
    models_->setText(installed ? QStringLiteral("Installed") : QStringLiteral("None"));
    setTextColor(*models_, installed ? green : theme_.resolve(theme_.palette().textMuted()));
    hint_->setVisible(!installed);
    // Without a project folder there is nothing to analyse, so the button is off until a directory
    // is set.
    generate_->setEnabled(!viewModel_.workingDirectory().isEmpty());
}

QString PrivacyDashboardView::heroSubtitle() const {
    return subtitle_->text();
}

QString PrivacyDashboardView::badgeText() const {
    // Drops the leading dot and space. sliced needs at least two characters, which holds because
    // the constructor has already run follow.
    return badge_->text().sliced(2);
}

QString PrivacyDashboardView::cloudRowLabel() const {
    return cloudLabel_->text();
}

QString PrivacyDashboardView::cloudRowDetail() const {
    return cloudDetail_->text();
}

QString PrivacyDashboardView::activeRow() const {
    // Answers from local_, the value that follow last used to mark the rows, so it agrees with the
    // tags on screen.
    return local_ ? QStringLiteral("local") : QStringLiteral("cloud");
}

QString PrivacyDashboardView::processorText() const {
    return processor_->text();
}

QString PrivacyDashboardView::memoryText() const {
    return memory_->text();
}

QString PrivacyDashboardView::localModelsText() const {
    return models_->text();
}

bool PrivacyDashboardView::hintShown() const {
    // isHidden looks at the hint's own flag; isVisible would also be false whenever the view or
    // its window is not shown.
    return !hint_->isHidden();
}

void PrivacyDashboardView::generatePrivacyManifest() {
    const QString folder = viewModel_.workingDirectory();
    // The button is disabled in this case, but the method can also be called directly. No
    // generationFinished follows from this early return.
    if (folder.isEmpty()) {
        return;
    }
    // The lambda captures nothing and takes everything as parameters: the coroutine copies those
    // into its own frame, while the lambda object is gone after this statement. The folder is
    // therefore the one at the call, even if the directory changes during the analysis. QCoro
    // starts a task at once and lets it run on when the returned object is dropped.
    [](QPointer<PrivacyDashboardView> self, QString folder, SaveChooser choose) -> QCoro::Task<> {
        PrivacyManifestGenerator& generator = PrivacyManifestGenerator::shared();
        // Control may return to the event loop here, and the view can be destroyed before the
        // analysis ends. From this point self may be null, so members are not touched without a
        // test.
        const std::expected<void, QString> analysed = co_await generator.analyzeProject(folder);
        // A failed analysis goes to the log and no file is asked for; the view itself shows no
        // message.
        if (!analysed) {
            qCCritical(TolvaLogger::capture, "Privacy manifest generation failed: %s",
                       qUtf8Printable(analysed.error()));
        } else {
            // Taken into a local value before the chooser opens, so that what is written is the
            // result as it was when the analysis ended. If the generator holds no manifest, an
            // empty JSON object is used.
            const QByteArray json = generator.generatedManifest()
                                        ? generator.generatedManifest()->generateJSON()
                                        : QByteArrayLiteral("{}");
            // If the view is gone, the chooser gets a null parent, which the desktop dialog
            // accepts. That dialog runs an event loop of its own, so the view can also disappear
            // while it is open.
            const std::optional<QString> path = choose(self, QStringLiteral("PrivacyInfo.xcprivacy"));
            // No path means that the user cancelled, which is not logged as a failure.
            if (path) {
                if (const auto written = TextFile::write(*path, QString::fromUtf8(json)); !written) {
                    qCCritical(TolvaLogger::capture, "Privacy manifest generation failed: %s",
                               qUtf8Printable(written.error()));
                }
            }
        }
        // Tested again after the chooser for that reason. The signal follows success, failure and
        // a cancelled choice alike, so it tells that the run is over and not that a file was
        // written.
        if (self) {
            Q_EMIT self->generationFinished();
        }
    }(this, folder, chooseSaveFile_);
}

} // namespace tolva

#include "moc_privacy_dashboard_view.cpp"
