/*
 * Lays out the status bar once and then keeps it current by pulling. Signals from the chat's view
 * model, its confidence report, the advisor, the project folder and the theme lead to refresh(),
 * which reads the state from its owners and rewrites labels, chips and colours. Small helper
 * functions turn a state into its text, symbol and colour. The mode and git popovers are built
 * when their chip is clicked, through setters that refresh() also uses to close the git one.
 */
#include "ui/statusbar/status_bar_view.h"

#include "engine/chat_view_model.h"
#include "os/folder_presence.h"
#include "ui/chat/message_row_style.h"
#include "ui/chat/mode_select_card.h"
#include "ui/kit/color.h"
#include "ui/kit/color_dot.h"
#include "ui/kit/plain_backdrop.h"
#include "ui/kit/spinner.h"
#include "ui/kit/theme_manager.h"
#include "ui/kit/typography.h"
#include "ui/statusbar/git_shortcut_runner.h"
#include "ui/statusbar/performance_advisor.h"
#include "ui/statusbar/status_bar_popovers.h"
#include "ui/statusbar/status_chip.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <cmath>

namespace tolva {

namespace {

constexpr int kDotSide = 6;
constexpr int kWorkingFrame = 12;
constexpr int kWorkingSpinner = 7;

QColor yellow() {
    return QColor(0xFF, 0xCC, 0x00);
}
// Resolves against a default-constructed palette instead of a widget's, so helpers such as
// connection() and confidenceLook() can pick a colour without a widget at hand.
QColor fixed(const ThemeColor& color) {
    return color.resolved(QPalette());
}

} // namespace

// Widgets come first, then connections, then one refresh(): that function dereferences the widgets
// made here, so they must all exist when it first runs.
StatusBarView::StatusBarView(ChatViewModel& viewModel, ThemeManager& theme, PerformanceAdvisor& advisor,
                             ConnectionMonitor& connectionMonitor, QWidget* parent)
    : QWidget(parent), viewModel_(viewModel), theme_(theme), advisor_(advisor),
      connectionMonitor_(connectionMonitor),
      gitRunner_(new GitShortcutRunner(Clock::system(), std::nullopt, this)) {
    setObjectName(QStringLiteral("StatusBarView"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 4, 16, 4);
    row->setSpacing(10);

    auto* group = new QHBoxLayout();
    group->setSpacing(6);
    dot_ = new ColorDot(kDotSide, this);
    connectionLabel_ = new QLabel(this);
    connectionLabel_->setTextFormat(Qt::PlainText);
    connectionLabel_->setFont(Typography::micro());
    modeChip_ = new StatusChip(true, this);
    modeChip_->setObjectName(QStringLiteral("ModeChip"));
    group->addWidget(dot_, 0, Qt::AlignVCenter);
    group->addWidget(connectionLabel_, 0, Qt::AlignVCenter);
    group->addWidget(modeChip_, 0, Qt::AlignVCenter);
    row->addLayout(group);
    row->addStretch(1);

    projectChip_ = new StatusChip(false, this);
    projectChip_->setObjectName(QStringLiteral("ProjectChip"));
    projectFolder_ = new FolderPresence(this);
    row->addWidget(projectChip_, 0, Qt::AlignVCenter);
    gitChip_ = new StatusChip(true, this);
    gitChip_->setObjectName(QStringLiteral("GitChip"));
    memoryChip_ = new StatusChip(false, this);
    memoryChip_->setObjectName(QStringLiteral("MemoryChip"));
    confidenceChip_ = new StatusChip(false, this);
    confidenceChip_->setObjectName(QStringLiteral("ConfidenceChip"));
    row->addWidget(gitChip_, 0, Qt::AlignVCenter);
    row->addWidget(memoryChip_, 0, Qt::AlignVCenter);
    row->addWidget(confidenceChip_, 0, Qt::AlignVCenter);

    auto* activity = new QHBoxLayout();
    activity->setSpacing(6);
    errorIndicator_ = new StatusChip(true, this);
    errorIndicator_->setObjectName(QStringLiteral("ErrorIndicator"));
    working_ = new QWidget(this);
    working_->setObjectName(QStringLiteral("WorkingIndicator"));
    auto* workingRow = new QHBoxLayout(working_);
    workingRow->setContentsMargins(0, 0, 0, 0);
    workingRow->setSpacing(4);
    auto* spinnerFrame = new QWidget(working_);
    spinnerFrame->setFixedSize(kWorkingFrame, kWorkingFrame);
    spinner_ = new Spinner(kWorkingSpinner, spinnerFrame);
    // (12 - 7) / 2 is 2 in whole numbers, so the spinner has 2 free pixels at the left and top and
    // 3 at the right and bottom.
    spinner_->move((kWorkingFrame - kWorkingSpinner) / 2, (kWorkingFrame - kWorkingSpinner) / 2);
    // It turns sixty times a second while the model works; over the bar's own
    // plain fill it is drawn alone, not with the window around it.
    new PlainBackdrop(*spinner_, [this] { return background(); });
    auto* workingLabel = new QLabel(kWorkingText, working_);
    workingLabel->setFont(Typography::micro());
    workingLabel->setObjectName(QStringLiteral("WorkingText"));
    workingRow->addWidget(spinnerFrame);
    workingRow->addWidget(workingLabel);
    activity->addWidget(errorIndicator_, 0, Qt::AlignVCenter);
    activity->addWidget(working_, 0, Qt::AlignVCenter);
    row->addLayout(activity);

    connect(modeChip_, &QAbstractButton::clicked, this, [this] { setShowModePopover(!showModePopover()); });
    connect(gitChip_, &QAbstractButton::clicked, this, [this] { setShowGitShortcuts(!showGitShortcuts()); });
    // Clears the message and nothing else; the chip disappears when errorMessageChanged brings on
    // refresh().
    connect(errorIndicator_, &QAbstractButton::clicked, this,
            [this] { viewModel_.setErrorMessage(std::nullopt); });

    // Generic, as the senders differ in type. refresh() has no parameters, so whatever a signal
    // carries is dropped and the state is read from its owner.
    const auto refreshOn = [this](auto* sender, auto signal) {
        connect(sender, signal, this, &StatusBarView::refresh);
    };
    refreshOn(&viewModel_, &ChatViewModel::isLoadingChanged);
    refreshOn(&viewModel_, &ChatViewModel::workingDirectoryChanged);
    refreshOn(&viewModel_, &ChatViewModel::agentModeChanged);
    refreshOn(&viewModel_, &ChatViewModel::errorMessageChanged);
    refreshOn(&viewModel_.confidenceCalibration(), &ConfidenceCalibration::currentReportChanged);
    refreshOn(&advisor_, &PerformanceAdvisor::changed);
    refreshOn(projectFolder_, &FolderPresence::presenceChanged);
    // The confidence chip first shows as a run ends, in its busiest frames: its
    // symbols are looked up while the first run goes on.
    connect(
        &viewModel_, &ChatViewModel::isLoadingChanged, confidenceChip_,
        [this] {
            // Queued, so it runs from the event loop once the signal has been delivered, and
            // single-shot, so only the first change of the loading state brings it on. A level
            // added to ConfidenceLevel has to be listed here too to be looked up early.
            for (const ConfidenceLevel level :
                 {ConfidenceLevel::veryLow, ConfidenceLevel::low, ConfidenceLevel::moderate,
                  ConfidenceLevel::high, ConfidenceLevel::veryHigh}) {
                confidenceChip_->prepareSymbol(confidenceLook(level).symbol);
            }
        },
        static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
    // The bar's own paint is the theme's: the chips redraw themselves when they change.
    connect(&theme_, &ThemeManager::changed, this, [this] {
        // refresh() resolves anew the colours handed to the children; update() repaints the bar's
        // own fill and top line, which take theirs at paint time.
        refresh();
        update();
    });
    // The signals report later changes only, so the state at the start is fetched here.
    refresh();
}

StatusBarView::~StatusBarView() = default;

// Loading comes before the monitor's status: while a reply streams, the bar says so even if the
// status is disconnected. Degraded leaves the switch and is built by the last return, where a
// reason of "timeout" reads "Degraded: timeout".
StatusBarView::Connection StatusBarView::connection(bool isLoading, const ConnectionMonitor::Status& status) {
    using Kind = ConnectionMonitor::Status::Kind;
    if (isLoading) {
        return {QStringLiteral("Streaming..."), fixed(Color::accentGreen())};
    }
    switch (status.kind) {
    case Kind::connected:
        return {QStringLiteral("Connected"), fixed(Color::accentGreen())};
    case Kind::disconnected:
        return {QStringLiteral("Disconnected"), SystemColor::red()};
    case Kind::checking:
        return {QStringLiteral("Checking..."), fixed(Color::accentOrange())};
    case Kind::degraded:
        break;
    }
    return {QStringLiteral("Degraded: ") + status.reason, fixed(Color::accentOrange())};
}

// The symbols are indexed by the numeric value of the mode: value 1 takes hammer.fill. Their order
// must follow the enumerators of AgentMode, and a mode added there needs an entry here, or the
// index runs past the end.
StatusBarView::ModeLook StatusBarView::modeLook(AgentMode mode) {
    static const QString symbols[] = {QStringLiteral("list.bullet.clipboard"), QStringLiteral("hammer.fill"),
                                      QStringLiteral("doc.text.magnifyingglass")};
    return {symbols[static_cast<int>(mode)], AgentModes::title(mode), ModeOptionRow::modeColor(mode),
            AgentModes::description(mode)};
}

StatusBarView::ConfidenceLook StatusBarView::confidenceLook(ConfidenceLevel level) {
    switch (level) {
    case ConfidenceLevel::veryLow:
        return {displayName(level), QStringLiteral("exclamationmark.triangle.fill"), SystemColor::red()};
    case ConfidenceLevel::low:
        return {displayName(level), QStringLiteral("exclamationmark.triangle"), fixed(Color::accentOrange())};
    case ConfidenceLevel::moderate:
        return {displayName(level), QStringLiteral("gauge.with.dots.needle.50percent"), yellow()};
    case ConfidenceLevel::high:
        return {displayName(level), QStringLiteral("gauge.with.dots.needle.67percent"),
                fixed(Color::accentGreen())};
    case ConfidenceLevel::veryHigh:
        // Built by the return after the switch, so that the function returns a look on every path.
        break;
    }
    return {displayName(level), QStringLiteral("checkmark.shield.fill"), SystemColor::blue()};
}

// Cuts off instead of rounding: 0.876 gives 87%, and 0.999 gives 99%, not 100%.
QString StatusBarView::confidencePercent(double overallScore) {
    return QString::number(static_cast<long long>(std::trunc(overallScore * 100))) + u'%';
}

// The description has to end its own sentence, as the text after it begins with a space and a
// capital.
QString StatusBarView::modeTooltip(AgentMode mode) {
    const ModeLook look = modeLook(mode);
    return look.name + QStringLiteral(" mode \u2014 ") + look.description +
           QStringLiteral(" Click for modes; \u21E7\u21E5 cycles.");
}

// Pressure shows the chip at any size. Without it the size has to exceed the threshold; a size
// equal to it keeps the chip hidden.
bool StatusBarView::showsMemoryChip(bool isUnderPressure, double appMemoryMB) {
    return isUnderPressure || appMemoryMB > kMemoryChipThresholdMB;
}

QString StatusBarView::memorySymbol(ThermalState state) {
    switch (state) {
    case ThermalState::critical:
        return QStringLiteral("thermometer.sun.fill");
    case ThermalState::serious:
        return QStringLiteral("thermometer.high");
    // Nominal and fair look alike; a thermometer stands for the two hot states.
    default:
        return QStringLiteral("memorychip");
    }
}

// Works from the current state instead of tracking what changed, so the order and number of
// signals do not matter. Colours are handed out again on each call, which is how a theme change
// gets to the labels and chips.
void StatusBarView::refresh() {
    const ThemePalette palette = theme_.palette();
    const QColor muted = MessageRowStyle::resolve(palette.textMuted(), *this);

    connection_ = connection(viewModel_.isLoading(), connectionMonitor_.status());
    dot_->setColor(connection_.color);
    dot_->setAccessibleName(connection_.text);
    connectionLabel_->setText(connection_.text);
    MessageRowStyle::setForeground(*connectionLabel_, muted);

    const AgentMode mode = viewModel_.agentMode();
    const ModeLook look = modeLook(mode);
    modeChip_->setContent(look.symbol, look.name, look.color);
    // The faint alpha goes on a copy for the background; symbol and name were given the full
    // colour above.
    QColor tint = look.color;
    tint.setAlphaF(0.1F);
    modeChip_->setBackground(tint);
    modeChip_->setToolTip(modeTooltip(mode));
    modeChip_->setAccessibleName(QStringLiteral("Agent mode: ") + look.name);

    const bool hasFolder = !viewModel_.workingDirectory().isEmpty();
    // Set only when the path differs, since refresh() runs for many unrelated reasons,
    // presenceChanged of this same object among them.
    if (projectFolder_->folder() != viewModel_.workingDirectory()) {
        projectFolder_->setFolder(viewModel_.workingDirectory());
    }
    const QColor orange = fixed(Color::accentOrange());
    projectChip_->setContent(QStringLiteral("folder.badge.questionmark"), kProjectFolderMissingText, orange);
    projectChip_->setVisible(!projectFolder_->isPresent());
    gitChip_->setContent(QStringLiteral("arrow.triangle.branch"), QStringLiteral("Git"), muted);
    gitChip_->setBackground(MessageRowStyle::resolve(palette.bgElevated(), *this));
    gitChip_->setVisible(hasFolder);
    // An open popover hangs on the chip just hidden and holds a folder the chat no longer has, so
    // it is closed too. When none is open the call returns at once.
    if (!hasFolder) {
        setShowGitShortcuts(false);
    }

    const bool pressure = advisor_.isUnderPressure();
    memoryChip_->setVisible(showsMemoryChip(pressure, advisor_.appMemoryMB()));
    memoryChip_->setContent(memorySymbol(advisor_.thermalState()),
                            QString::number(advisor_.appMemoryMB(), 'f', 0) + QStringLiteral(" MB"), muted);
    // Under pressure the symbol alone turns orange; the figure stays muted.
    memoryChip_->setSymbolColor(pressure ? fixed(Color::accentOrange()) : muted);
    memoryChip_->setToolTip(advisor_.statusSummary());

    // The chip is filled before it is shown, so it does not appear with an earlier report's
    // figures; without a report it is hidden.
    if (const std::optional<ConfidenceReport>& report = viewModel_.confidenceCalibration().currentReport()) {
        const ConfidenceLook confidence = confidenceLook(report->level);
        confidenceChip_->setContent(confidence.symbol, confidencePercent(report->overallScore),
                                    confidence.color);
        confidenceChip_->setToolTip(QStringLiteral("Confidence: ") + confidence.name +
                                    QStringLiteral(" \u2014 ") + report->summary());
        confidenceChip_->show();
    } else {
        confidenceChip_->hide();
    }

    errorIndicator_->setContent(QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("Error"),
                                orange);
    errorIndicator_->setVisible(viewModel_.errorMessage().has_value());

    const bool loading = viewModel_.isLoading();
    working_->setVisible(loading);
    MessageRowStyle::setForeground(*working_, muted);
    spinner_->setColor(muted);
}

// Asking for the state it already has does nothing, so callers need no check and no second popover
// is stacked on an open one. Each opening makes a new object, as a closed popover deletes itself,
// and so marks the mode that is current at that moment.
void StatusBarView::setShowModePopover(bool show) {
    if (show == showModePopover()) {
        return;
    }
    if (!show) {
        modePopover_->close();
        return;
    }
    modePopover_ = new ModeInfoPopover(viewModel_, theme_, modeChip_);
    modePopover_->present();
}

void StatusBarView::setShowGitShortcuts(bool show) {
    if (show == showGitShortcuts()) {
        return;
    }
    if (!show) {
        gitPopover_->close();
        return;
    }
    // The popover copies the folder when it is made and runs its commands there, so it is not
    // opened without one.
    if (viewModel_.workingDirectory().isEmpty()) {
        return;
    }
    // It gets the bar's own runner, so a popover reopened during a run finds that run and keeps
    // its buttons disabled.
    gitPopover_ = new GitShortcutsPopover(*gitRunner_, viewModel_.workingDirectory(), theme_, gitChip_);
    gitPopover_->present();
}

// Shared by paintEvent() and the spinner's backdrop; if the two colours differed, a patch would
// show around the spinner.
QColor StatusBarView::background() const {
    return MessageRowStyle::resolve(theme_.palette().bgSidebar(), *this);
}

void StatusBarView::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    const ThemePalette palette = theme_.palette();
    painter.fillRect(rect(), background());
    // Painted after the fill, which would otherwise cover it.
    painter.fillRect(QRect(0, 0, width(), 1), MessageRowStyle::resolve(palette.borderCrisp(), *this));
}

} // namespace tolva

#include "moc_status_bar_view.cpp"
