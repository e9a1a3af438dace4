/*
 * Turns the state of a log service into two switchable views, a console of live log rows and a
 * column of crash reports, and turns clicks and typing into calls on that service. Data flows one
 * way: a control changes the service, the service signals, and a follow method rereads it and
 * updates the widgets. The widgets are therefore a mirror and hold no log data the service lacks.
 * The stacked widgets must be filled in the order of the state enums, since those values serve as
 * page indexes. Crash rows share the panel's clock, so one timer can refresh their ages.
 */
#include "ui/panels/log_viewer_panel.h"

#include "core/graphemes.h"
#include "ui/kit/color.h"
#include "ui/kit/icon_map.h"
#include "ui/kit/scale_button_style.h"
#include "ui/kit/segmented_control.h"
#include "ui/kit/theme_manager.h"
#include "ui/kit/typography.h"
#include "ui/panels/scanner_panel_parts.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>
#include <unicode/locid.h>
#include <unicode/reldatefmt.h>

namespace tolva {

namespace {

using Level = LogEntry::LogLevel;
using namespace ScannerPanelParts;

// Shared by the crash warning symbol, the streaming dot with its Stop text, and the error level,
// so a change here shows in all of them.
const QColor kRed = QColor::fromRgbF(1.0F, 0.231F, 0.188F);
const QColor kOrange = QColor::fromRgbF(1.0F, 0.584F, 0.0F);

// The values are page indexes in consoleStates_ and crashStates_. Adding or reordering a page in
// the constructor means changing these too, or the wrong page is shown.
enum ConsoleState { consoleEmpty = 0, consoleRows = 1 };
enum CrashState { crashesEmpty = 0, crashesListed = 1, crashesUnavailable = 2 };

} // namespace

// ---- crash rows ----

CrashReportRow::CrashReportRow(ThemeManager& theme, CrashReport report, Clock& clock, QWidget* parent)
    : QWidget(parent), theme_(theme), report_(std::move(report)), clock_(clock) {
    setObjectName(QStringLiteral("CrashReportRow"));
    // Without this a plain child widget does not paint its Window colour, and the tint set on the
    // palette below would not appear.
    setAutoFillBackground(true);
    const QPalette appearance = theme_.appearance();
    const ThemePalette palette = theme_.palette();
    QPalette own = appearance;
    own.setColor(QPalette::Window, palette.bgElevated().opacity(0.4F).resolved(appearance));
    setPalette(own);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    header_ = new QPushButton(this);
    header_->setObjectName(QStringLiteral("CrashHeader"));
    header_->setFlat(true);
    auto* row = new QHBoxLayout(header_);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(8);
    auto* warning = new QLabel(header_);
    warning->setPixmap(IconMap::tinted(QStringLiteral("exclamationmark.triangle.fill"),
                                       Typography::bodySmall().pixelSize(), kRed));
    row->addWidget(warning);
    auto* names = new QVBoxLayout;
    names->setSpacing(1);
    QLabel* process = label(report_.processName, Typography::captionSmallSemibold(), header_);
    setTextColor(*process, palette.textPrimary().resolved(appearance));
    QLabel* exception = label(report_.exceptionType, Typography::micro(), header_);
    setTextColor(*exception, palette.textMuted().resolved(appearance));
    names->addWidget(process);
    names->addWidget(exception);
    row->addLayout(names);
    row->addStretch(1);
    elapsed_ = label({}, Typography::micro(), header_);
    setTextColor(*elapsed_, palette.textMuted().resolved(appearance));
    row->addWidget(elapsed_);
    chevron_ = new QLabel(header_);
    row->addWidget(chevron_);
    // A push button takes its size hint from its own text and icon, not from a layout placed
    // inside it. The minimum height keeps the two stacked labels from being squeezed into the
    // height of an empty button.
    header_->setMinimumHeight(row->sizeHint().height());
    column->addWidget(header_);
    connect(header_, &QPushButton::clicked, this, [this] { setExpanded(!expanded_); });
    // Both calls need elapsed_ and chevron_ to exist, so they come last. The collapsed state sets
    // the chevron but creates no text view.
    refreshElapsed();
    setExpanded(false);
}

// Only the fallback is cut, at kRawContentGraphemes; a backtrace is returned whole, whatever its
// length. An empty backtrace and an empty report give an empty text.
QString CrashReportRow::detailText(const CrashReport& report) {
    if (!report.threadBacktrace.isEmpty()) {
        return report.threadBacktrace;
    }
    return Graphemes::prefix(report.rawContent, kRawContentGraphemes);
}

// Picks the first step whose limit the age stays under and counts whole units of it. For 330
// seconds the 60 limit fails and 3600 holds, so the unit is minutes and 330 / 60 = 5.5 becomes 5.
// Ten days pass the 7-day limit but not the 30-day one and give 1 week. Months count as 30 days
// and years as 365, so 360 days is 12 months.
QString CrashReportRow::elapsed(Date date, Date now) {
    const double seconds = now.referenceSeconds() - date.referenceSeconds();
    const double magnitude = std::fabs(seconds);
    struct Step {
        double seconds;
        URelativeDateTimeUnit unit;
    };
    static const Step kSteps[] = {{60, UDAT_REL_UNIT_SECOND},       {3600, UDAT_REL_UNIT_MINUTE},
                                  {86400, UDAT_REL_UNIT_HOUR},      {7 * 86400, UDAT_REL_UNIT_DAY},
                                  {30 * 86400, UDAT_REL_UNIT_WEEK}, {365 * 86400, UDAT_REL_UNIT_MONTH}};
    // Parallel to kSteps: entry i is the length in seconds of the unit in kSteps[i]. The two
    // arrays must keep the same order and size.
    static const double kUnitSeconds[] = {1, 60, 3600, 86400, 7 * 86400, 30 * 86400};
    // Years are the fallback when the loop finds no step, which happens from 365 days on.
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_YEAR;
    double inUnit = magnitude / (365 * 86400);
    for (std::size_t i = 0; i < std::size(kSteps); ++i) {
        if (magnitude < kSteps[i].seconds) {
            unit = kSteps[i].unit;
            inUnit = magnitude / kUnitSeconds[i];
            break;
        }
    }
    UErrorCode status = U_ZERO_ERROR;
    icu::RelativeDateTimeFormatter formatter(icu::Locale::getDefault(), status);
    icu::UnicodeString text;
    if (U_SUCCESS(status)) {
        // ICU reads a negative amount as past and a positive one as future. Here the difference is
        // now minus date, so the sign is flipped; a date ahead of the clock reads as "in ...".
        formatter.formatNumeric(seconds >= 0 ? -std::floor(inUnit) : std::floor(inUnit), unit, text, status);
    }
    // Covers both a formatter that could not be built and a failed format call, since they share
    // one status. The label is then blank.
    if (U_FAILURE(status)) {
        return {};
    }
    // Both strings are UTF-16, so the units can be read as QChar. The length is passed because the
    // ICU buffer need not end in a null; the QString takes its own copy before text goes away.
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

void CrashReportRow::refreshElapsed() {
    elapsed_->setText(elapsed(report_.date, clock_.now()));
}

void CrashReportRow::setExpanded(bool expanded) {
    expanded_ = expanded;
    chevron_->setPixmap(
        IconMap::tinted(expanded ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"), 8,
                        theme_.palette().textMuted().resolved(theme_.appearance())));
    // The text view is built at the first expansion and then kept, so reports that stay closed
    // cost no document. Its text is set only once, which is enough because the row does not change
    // report_ after construction.
    if (expanded && !detail_) {
        detail_ = new QPlainTextEdit(this);
        detail_->setObjectName(QStringLiteral("CrashDetail"));
        detail_->setReadOnly(true);
        detail_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        detail_->setFont(Typography::codeSmall());
        detail_->setMaximumHeight(300);
        detail_->setPlainText(detailText(report_));
        layout()->addWidget(detail_);
    }
    // Skips the initial collapse and any later one that comes before the first expansion, when
    // there is nothing to hide.
    if (detail_) {
        detail_->setVisible(expanded);
    }
}

// ---- the panel ----

QString LogViewerPanel::levelIcon(Level level) {
    switch (level) {
    case Level::debug:
        return QStringLiteral("ant");
    case Level::info:
        return QStringLiteral("info.circle");
    case Level::notice:
        return QStringLiteral("bell");
    case Level::error:
        return QStringLiteral("exclamationmark.triangle");
    case Level::fault:
        return QStringLiteral("xmark.octagon");
    }
    // Reached only by a value outside the enumerators. With no default label, a compiler can warn
    // when a new level lacks its case.
    return {};
}

QColor LogViewerPanel::levelColor(Level level) {
    switch (level) {
    case Level::debug:
        return QColor::fromRgbF(0.5F, 0.5F, 0.6F);
    case Level::info:
        return QColor::fromRgbF(0.3F, 0.6F, 1.0F);
    case Level::notice:
        return kOrange;
    case Level::error:
        return kRed;
    case Level::fault:
        return QColor::fromRgbF(0.9F, 0.2F, 0.3F);
    }
    return {};
}

// Builds the widgets first, then connects the service, then runs the follow methods by hand. That
// order matters, because the follow methods dereference labels, lists and pages without checking
// them.
LogViewerPanel::LogViewerPanel(ThemeManager& theme, Clock& clock, QWidget* parent)
    : QWidget(parent), theme_(theme), clock_(clock), service_(clock) {
    setObjectName(QStringLiteral("LogViewerPanel"));
    paintPanel(theme_, *this);
    const QPalette appearance = theme_.appearance();
    const ThemePalette palette = theme_.palette();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    QHBoxLayout* row = headerRow(*column);
    QWidget* header = row->parentWidget();
    tabs_ = new SegmentedControl({QStringLiteral("Console"), QStringLiteral("Crashes")}, header);
    tabs_->setMaximumWidth(200);
    row->addWidget(tabs_);
    row->addStretch(1);
    stream_ = new QPushButton(header);
    stream_->setObjectName(QStringLiteral("StreamButton"));
    stream_->setFlat(true);
    stream_->setFont(Typography::captionSmallSemibold());
    ScaleButtonStyle::apply(*stream_);
    row->addWidget(stream_);
    clear_ = symbolButton(QStringLiteral("trash"), QStringLiteral("Clear logs"),
                          palette.textMuted().resolved(appearance), header);
    clear_->setObjectName(QStringLiteral("ClearLogs"));
    row->addWidget(clear_);
    // Qualified because the class's own filterField() accessor hides the helper of the same name.
    // The helper hands the line edit back through filter_, which is connected further down.
    column->addWidget(ScannerPanelParts::filterField(theme_, QStringLiteral("Filter logs…"), filter_, this));

    chipRow_ = new QWidget(this);
    auto* chips = new QHBoxLayout(chipRow_);
    chips->setContentsMargins(8, 0, 8, 6);
    chips->setSpacing(4);
    const auto addChip = [this, chips](std::optional<Level> level, const QString& text) {
        auto* chip = new QPushButton(text, chipRow_);
        chip->setFlat(true);
        chip->setFont(Typography::micro());
        // followChips() reads this property to tell the chips apart. The chip for all levels
        // carries -1, which works as long as no level has a negative value.
        chip->setProperty("level", level ? int(*level) : -1);
        ScaleButtonStyle::apply(*chip);
        // A click changes only the service's filter. The chip's look follows from filterChanged,
        // so it is also right when the level is set by other code.
        connect(chip, &QPushButton::clicked, this, [this, level] { service_.setFilterLevel(level); });
        chips->addWidget(chip);
        chips_.append(chip);
    };
    addChip(std::nullopt, QStringLiteral("All"));
    for (const Level level : LogEntry::allCases()) {
        addChip(level, LogEntry::rawValue(level));
    }
    chips->addStretch(1);
    column->addWidget(chipRow_);
    column->addWidget(rule(theme_, this));

    pages_ = new QStackedWidget(this);
    consoleStates_ = new QStackedWidget(pages_);
    // The first page added gets index 0 and must be the empty one, to match ConsoleState; the list
    // follows as index 1.
    consoleStates_->addWidget(emptyState(theme_, QStringLiteral("doc.text.magnifyingglass"),
                                         palette.textMuted(), consoleEmpty_, consoleStates_));
    console_ = new QListWidget(consoleStates_);
    console_->setObjectName(QStringLiteral("ConsoleList"));
    console_->setFrameShape(QFrame::NoFrame);
    console_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    console_->setFont(Typography::codeSmall());
    console_->setWordWrap(true);
    // Makes the list's context menu out of its actions, so the one Copy action serves both the
    // menu and the shortcut.
    console_->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* copy = new QAction(QStringLiteral("Copy"), console_);
    copy->setShortcut(QKeySequence::Copy);
    // The shortcut counts only while the list itself has focus. A wider context would compete with
    // the copy key of the filter field.
    copy->setShortcutContext(Qt::WidgetShortcut);
    connect(copy, &QAction::triggered, this, &LogViewerPanel::copySelection);
    console_->addAction(copy);
    consoleStates_->addWidget(console_);
    pages_->addWidget(consoleStates_);

    crashStates_ = new QStackedWidget(pages_);
    crashStates_->addWidget(emptyState(theme_, QStringLiteral("checkmark.shield"), Color::accentGreen(),
                                       crashesEmpty_, crashStates_));
    crashesEmpty_->setText(QStringLiteral("No recent crash reports"));
    auto* scroll = new QScrollArea(crashStates_);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* crashList = new QWidget(scroll);
    crashColumn_ = new QVBoxLayout(crashList);
    crashColumn_->setContentsMargins(8, 8, 8, 8);
    crashColumn_->setSpacing(6);
    // The stretch stays the last item and pushes the rows to the top. followCrashes() relies on it
    // when it inserts at count() - 1.
    crashColumn_->addStretch(1);
    scroll->setWidget(crashList);
    crashStates_->addWidget(scroll);
    // Without systemd-coredump an empty list would claim there were no crashes.
    crashStates_->addWidget(emptyState(theme_, QStringLiteral("exclamationmark.triangle"),
                                       palette.textMuted(), crashesUnavailable_, crashStates_));
    crashesUnavailable_->setText(QStringLiteral("Crash reports need systemd-coredump"));
    pages_->addWidget(crashStates_);
    column->addWidget(pages_, 1);

    elapsedTimer_ = new QTimer(this);
    // Ages are refreshed every 30 seconds, so a shown age can trail the clock by about that much.
    // The timer reads crashRows_ at each tick, which is why that list must never keep a deleted
    // row.
    elapsedTimer_->setInterval(30000);
    connect(elapsedTimer_, &QTimer::timeout, this, [this] {
        for (CrashReportRow* crashRow : crashRows_) {
            crashRow->refreshElapsed();
        }
    });
    elapsedTimer_->start();

    connect(tabs_, &SegmentedControl::activated, this,
            [this](int index) { setSelectedTab(index == 0 ? LogTab::console : LogTab::crashes); });
    connect(stream_, &QPushButton::clicked, this, [this] {
        if (service_.isStreaming()) {
            service_.stopStreaming();
        } else {
            service_.startStreaming();
        }
    });
    // Empties the service's entries instead of the list widget, whose rows would otherwise come
    // back at the next rebuild.
    connect(clear_, &QToolButton::clicked, this, [this] { service_.setEntries({}); });
    connect(filter_, &QLineEdit::textChanged, &service_, &LogService::setFilterText);
    connect(&service_, &LogService::isStreamingChanged, this, &LogViewerPanel::followStreaming);
    connect(&service_, &LogService::entriesChanged, this, &LogViewerPanel::followEntries);
    // A new text or level changes both which rows pass and which chip is lit, so both are redone.
    connect(&service_, &LogService::filterChanged, this, [this] {
        followChips();
        followEntries();
    });
    connect(&service_, &LogService::crashReportsChanged, this, &LogViewerPanel::followCrashes);
    // These calls set the starting state, since no signal has reached the panel yet.
    followStreaming();
    followEntries();
    followChips();
    followCrashes();
    setSelectedTab(LogTab::console);
}

void LogViewerPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Runs at each show event, so coming back to the panel asks for the reports again. The outcome
    // arrives through crashReportsChanged.
    service_.loadCrashReports();
}

// Stream, Clear and the level chips act on the console only and are hidden with it. Switching tabs
// does not touch the service, so a running stream goes on while the crashes are shown.
void LogViewerPanel::setSelectedTab(LogTab tab) {
    tab_ = tab;
    const bool console = tab == LogTab::console;
    tabs_->setCurrentIndex(console ? 0 : 1);
    stream_->setVisible(console);
    clear_->setVisible(console);
    chipRow_->setVisible(console);
    pages_->setCurrentIndex(console ? 0 : 1);
}

// Walks the rows from top to bottom so the lines come out in log order, whatever order they were
// selected in; selectedItems() promises no such order. With nothing selected the clipboard keeps
// its content.
void LogViewerPanel::copySelection() const {
    QStringList lines;
    for (int i = 0; i < console_->count(); ++i) {
        if (console_->item(i)->isSelected()) {
            lines.append(console_->item(i)->text());
        }
    }
    if (!lines.isEmpty()) {
        QApplication::clipboard()->setText(lines.join(u'\n'));
    }
}

void LogViewerPanel::followStreaming() {
    if (service_.isStreaming()) {
        stream_->setText(QStringLiteral("Stop"));
        QPixmap dot(6, 6);
        // A new pixmap has undefined content, so it is cleared before the dot is drawn; the
        // corners around the circle stay transparent.
        dot.fill(Qt::transparent);
        {
            // The inner scope ends the painter before the pixmap is copied into the icon; a pixmap
            // should not be copied while it is being painted on.
            QPainter painter(&dot);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(kRed);
            painter.drawEllipse(0, 0, 6, 6);
        }
        stream_->setIcon(QIcon(dot));
        setTextColor(*stream_, kRed);
    } else {
        const QColor green = Color::accentGreen().resolved(theme_.appearance());
        stream_->setText(QStringLiteral("Stream"));
        stream_->setIcon(QIcon(IconMap::tinted(QStringLiteral("play.fill"), 10, green)));
        setTextColor(*stream_, green);
    }
    // The empty console's text depends on whether the stream runs, so it has to be chosen anew
    // even when no entry changed.
    followEntries();
}

// Rebuilds the whole list from the filtered entries, so a selection does not survive an update.
// When nothing passes, the message is chosen in order: a running stream first, then the reason the
// last one ended, then the hint to start.
void LogViewerPanel::followEntries() {
    const QList<LogEntry> shown = service_.filteredEntries();
    if (shown.isEmpty()) {
        if (service_.isStreaming()) {
            consoleEmpty_->setText(QStringLiteral("Waiting for logs…"));
        } else if (!service_.streamEndReason().isEmpty()) {
            consoleEmpty_->setText(service_.streamEndReason());
        } else {
            consoleEmpty_->setText(QStringLiteral("Start streaming to capture logs"));
        }
        consoleStates_->setCurrentIndex(consoleEmpty);
        // Drops the rows of the hidden list too, so that copySelection() cannot pick up stale
        // ones.
        console_->clear();
        return;
    }
    consoleStates_->setCurrentIndex(consoleRows);
    // Holds back repaints while the rows are replaced, so the list does not flicker through its
    // empty state. Each path past this point must enable updates again.
    console_->setUpdatesEnabled(false);
    console_->clear();
    for (const LogEntry& entry : shown) {
        // Passing the list as parent already appends the item, so no addItem call follows; one
        // would be redundant.
        auto* item =
            new QListWidgetItem(QIcon(IconMap::tinted(levelIcon(entry.level), 9, levelColor(entry.level))),
                                entry.message, console_);
        item->setData(Qt::UserRole, entry.id);
    }
    console_->setUpdatesEnabled(true);
    // Every batch, also once the cap drops the oldest rows, ends at the newest line.
    console_->scrollToBottom();
}

void LogViewerPanel::followChips() {
    const QColor accent = theme_.palette().effectiveAccent().resolved(theme_.appearance());
    for (QPushButton* chip : chips_) {
        const int level = chip->property("level").toInt();
        // With a filter set, the chip holding the same number is active; with none, only the chip
        // holding -1 is. The test on level below also keeps -1 from being cast to a Level.
        const bool active = service_.filterLevel() ? level == int(*service_.filterLevel()) : level < 0;
        styleChip(theme_, *chip, active, level < 0 ? accent : levelColor(Level(level)));
    }
}

// Replaces all rows, so an expanded report is collapsed again after a reload. The rows are deleted
// at once, not later, so this must not be reached from a row's own click handler.
void LogViewerPanel::followCrashes() {
    for (CrashReportRow* row : crashRows_) {
        delete row;
    }
    // Deleting a widget also takes it out of its layout, but this list would still hold the dead
    // pointers.
    crashRows_.clear();
    for (const CrashReport& report : service_.crashReports()) {
        auto* row = new CrashReportRow(theme_, report, clock_, crashColumn_->parentWidget());
        // Inserts just before the trailing stretch, which keeps the service's order. With only the
        // stretch present, count() is 1 and the row goes to index 0; the next one goes to 1.
        crashColumn_->insertWidget(crashColumn_->count() - 1, row);
        crashRows_.append(row);
    }
    // Unavailability is tested first, so it wins over an empty list and over any rows.
    crashStates_->setCurrentIndex(!service_.crashReportsAvailable() ? crashesUnavailable
                                  : crashRows_.isEmpty()            ? crashesEmpty
                                                                    : crashesListed);
}

QString LogViewerPanel::consoleEmptyText() const {
    return consoleStates_->currentIndex() == consoleEmpty ? consoleEmpty_->text() : QString();
}

QString LogViewerPanel::crashesEmptyText() const {
    switch (crashStates_->currentIndex()) {
    case crashesEmpty:
        return crashesEmpty_->text();
    case crashesUnavailable:
        return crashesUnavailable_->text();
    // The remaining page is the list of reports, which has no message.
    default:
        return QString();
    }
}

} // namespace tolva

#include "moc_log_viewer_panel.cpp"
