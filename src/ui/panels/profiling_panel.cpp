/*
 * Lists timing measurements on one tab and a set of disabled reference rows on the other. The
 * recorder holds the measurements: buttons call it, and its signals lead to rebuildRows(), which
 * recreates the list, or to follow(), which sets pages, visibility and enabled state. The tab and
 * the folder are kept in the panel, and their setters end in follow() too, so one method decides
 * what shows. A MeasurementRow is filled once in its constructor and replaced, not updated.
 * Several accessors find labels by object name, so a name must change in both places.
 */
#include "ui/panels/profiling_panel.h"

#include "ui/kit/color.h"
#include "ui/kit/icon_map.h"
#include "ui/kit/scale_button_style.h"
#include "ui/kit/segmented_control.h"
#include "ui/kit/theme_manager.h"
#include "ui/kit/typography.h"
#include "ui/panels/tool_panel_parts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace tolva {

namespace {

using namespace ToolPanelParts;

struct Template {
    const char* name;
    const char* symbol;
    const char* description;
};

// makeInstruments() decodes these strings with fromLatin1(), so entries must stay within Latin-1.
// The order here is the order on screen.
constexpr Template kTemplates[] = {
    {"Time Profiler", "clock.fill", "CPU usage and call stacks"},
    {"Allocations", "memorychip", "Memory allocation tracking"},
    {"Leaks", "drop.triangle", "Memory leak detection"},
    {"Network", "network", "Network activity profiling"},
    {"Core Animation", "paintbrush.pointed", "Render performance"},
    {"Energy Log", "battery.100.bolt", "Energy impact analysis"},
};

} // namespace

QColor MeasurementRow::durationColor(double seconds, const QPalette& appearance) {
    switch (InlineMeasurement::speed(seconds)) {
    case InlineMeasurement::Speed::fast:
        return Color::accentGreen().resolved(appearance);
    case InlineMeasurement::Speed::slow:
        return QColor(255, 149, 0);
    case InlineMeasurement::Speed::slower:
        // The slowest class shares the return after the switch, so red is also the answer for any
        // value without a case.
        break;
    }
    return QColor(255, 59, 48);
}

MeasurementRow::MeasurementRow(const InlineMeasurement& measurement, ThemeManager& theme, QWidget* parent)
    : QWidget(parent), color_(durationColor(measurement.duration, theme.appearance())) {
    setObjectName(QStringLiteral("MeasurementRow"));
    const ThemePalette palette = theme.palette();
    QColor background = theme.resolve(palette.bgElevated());
    // A QWidget subclass paints a style sheet background only with this attribute. The
    // #MeasurementRow selector keeps that background off the child labels.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(
        QStringLiteral("#MeasurementRow { background: %1; border-radius: 6px; }").arg(rgba(background, 0.4)));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(10);
    QLabel* badge = label(InlineMeasurement::formattedDuration(measurement.duration),
                          Typography::microSemibold(), color_, this);
    badge->setObjectName(QStringLiteral("DurationBadge"));
    badge->setAlignment(Qt::AlignCenter);
    // A square of 36 with a corner radius of 18, half its side, comes out as a circle.
    badge->setFixedSize(36, 36);
    badge->setStyleSheet(QStringLiteral("background: %1; border-radius: 18px;").arg(rgba(color_, 0.15)));
    row->addWidget(badge);
    auto* texts = new QVBoxLayout;
    QLabel* title = label(measurement.label, Typography::captionSmallMedium(),
                          theme.resolve(palette.textPrimary()), this);
    title->setWordWrap(true);
    texts->addWidget(title);
    auto* details = new QHBoxLayout;
    details->setSpacing(8);
    const QColor muted = theme.resolve(palette.textMuted());
    // The shared object name is how details() collects these labels. They are children of the row
    // itself, so they are found in the order they are made here.
    const auto detail = [&](const QString& text, const QFont& font) {
        QLabel* shown = label(text, font, muted, this);
        shown->setObjectName(QStringLiteral("MeasurementDetail"));
        details->addWidget(shown);
    };
    // asprintf() ignores the user's locale, so 0.01234 seconds reads 0.0123s everywhere. The size
    // and time of day below do follow the locale.
    detail(QString::asprintf("%.4fs", measurement.duration), Typography::codeMicro());
    // This tests for presence, not value: a recorded zero is shown, while a measurement without a
    // memory figure has two details instead of three.
    if (measurement.memoryDelta) {
        detail(QLocale().formattedDataSize(*measurement.memoryDelta), Typography::codeMicro());
    }
    detail(QLocale().toString(measurement.timestamp.toDateTime().toLocalTime().time(), QLocale::ShortFormat),
           Typography::micro());
    details->addStretch(1);
    texts->addLayout(details);
    row->addLayout(texts, 1);
}

QString MeasurementRow::badgeText() const {
    // The constructor gives one child this name, so the lookup finds it; without that name the
    // result would be null and this would dereference it.
    return findChild<QLabel*>(QStringLiteral("DurationBadge"))->text();
}

QStringList MeasurementRow::details() const {
    QStringList texts;
    for (const QLabel* shown : findChildren<QLabel*>(QStringLiteral("MeasurementDetail"))) {
        texts.append(shown->text());
    }
    return texts;
}

ProfilingPanel::ProfilingPanel(ThemeManager& theme, QString workingDirectory, Clock& clock, QWidget* parent)
    : QWidget(parent), theme_(theme), recorder_(clock), workingDirectory_(std::move(workingDirectory)) {
    setObjectName(QStringLiteral("ProfilingPanel"));
    const ThemePalette palette = theme.palette();
    const QColor accent = theme.resolve(palette.effectiveAccent());
    QVBoxLayout* column = panelColumn(*this, theme);
    QHBoxLayout* header = headerRow(*column);
    tabs_ = new SegmentedControl({QStringLiteral("Quick Profile"), QStringLiteral("Instruments")}, this);
    tabs_->setObjectName(QStringLiteral("ProfilingTabs"));
    tabs_->setMaximumWidth(240);
    tabs_->setAccentColor(accent);
    // The index is cast straight to Tab, so the segment order, the Tab values and the order of the
    // pages added below must agree.
    connect(tabs_, &SegmentedControl::activated, this,
            [this](int index) { selectTab(static_cast<Tab>(index)); });
    header->addWidget(tabs_);
    header->addStretch(1);
    clear_ = iconButton(QStringLiteral("trash"), QStringLiteral("Clear measurements"),
                        Typography::captionSmall().pixelSize(), theme.resolve(palette.textMuted()), this);
    // The click reaches just the recorder; the list follows through measurementsChanged.
    connect(clear_, &QAbstractButton::clicked, &recorder_, &ProfilingRecorder::clear);
    header->addWidget(clear_);
    profile_ = accentButton(QStringLiteral("Profile Build"), QStringLiteral("play.fill"), accent, this);
    profile_->setObjectName(QStringLiteral("ProfileBuild"));
    connect(profile_, &QAbstractButton::clicked, this,
            [this] { recorder_.profileSwiftBuild(workingDirectory_); });
    header->addWidget(profile_);
    column->addWidget(rule(theme.resolve(palette.borderSubtle()), this));

    pages_ = new QStackedWidget(this);
    pages_->addWidget(makeQuick());
    pages_->addWidget(makeInstruments());
    column->addWidget(pages_, 1);

    // New measurements need new rows, while a start or stop of recording affects just the
    // controls, so it goes to follow() directly.
    connect(&recorder_, &ProfilingRecorder::measurementsChanged, this, &ProfilingPanel::rebuildRows);
    connect(&recorder_, &ProfilingRecorder::isRecordingChanged, this, &ProfilingPanel::follow);
    // Sets the first pages and button states. It has to come last, as it dereferences the buttons
    // and both stacks.
    follow();
}

QWidget* ProfilingPanel::makeQuick() {
    const ThemePalette palette = theme_.palette();
    const QColor accent = theme_.resolve(palette.effectiveAccent());
    quick_ = new QStackedWidget(this);
    QWidget* empty =
        emptyState(QStringLiteral("gauge.with.dots.needle.67percent"), QStringLiteral("Quick Profiling"),
                   QStringLiteral("Ask Tolva to profile a code block\nor run a performance measurement"),
                   theme_, quick_);
    // Relies on emptyState() returning a widget laid out by a QVBoxLayout; the cast does not check
    // it.
    auto* emptyColumn = static_cast<QVBoxLayout*>(empty->layout());
    sample_ = new QPushButton(QStringLiteral("Run Sample Measurement"), empty);
    sample_->setObjectName(QStringLiteral("RunSample"));
    sample_->setFont(Typography::captionSmallSemibold());
    sample_->setIcon(QIcon(IconMap::tinted(QStringLiteral("play.fill"), 10, accent)));
    sample_->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; background: %2; border: none; border-radius: 6px;"
                       " padding: 8px 14px; }")
            .arg(accent.name(), rgba(accent, 0.12)));
    ScaleButtonStyle::apply(*sample_);
    connect(sample_, &QAbstractButton::clicked, &recorder_, &ProfilingRecorder::addSampleMeasurement);
    // Goes in ahead of the column's last item: with four items the index is 3, and the former last
    // item moves below the button.
    emptyColumn->insertWidget(emptyColumn->count() - 1, sample_, 0, Qt::AlignCenter);
    quick_->addWidget(empty);

    // Added second, so the list is index 1 and the empty state index 0, as follow() expects. rows_
    // gets its column here, which rebuildRows() needs.
    quick_->addWidget(scrollColumn(quick_, 8, 6, rows_));
    return quick_;
}

QWidget* ProfilingPanel::makeInstruments() {
    const ThemePalette palette = theme_.palette();
    const QColor accent = theme_.resolve(palette.effectiveAccent());
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    instruments_ = new QWidget(scroll);
    auto* column = new QVBoxLayout(instruments_);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(6);
    QLabel* notice = label(kInstrumentsUnavailable, Typography::captionSmallMedium(),
                           theme_.resolve(palette.textSecondary()), instruments_);
    notice->setObjectName(QStringLiteral("InstrumentsNotice"));
    notice->setAlignment(Qt::AlignCenter);
    column->addWidget(notice);
    for (const Template& entry : kTemplates) {
        auto* row = new QWidget(instruments_);
        row->setObjectName(QStringLiteral("TemplateRow"));
        // Listed for reference: nothing here can open them.
        row->setEnabled(false);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(10, 10, 10, 10);
        line->setSpacing(10);
        auto* tile = new QLabel(row);
        tile->setFixedSize(40, 40);
        tile->setAlignment(Qt::AlignCenter);
        tile->setStyleSheet(QStringLiteral("background: %1; border-radius: 6px;").arg(rgba(accent, 0.1)));
        tile->setPixmap(IconMap::tinted(QString::fromLatin1(entry.symbol), 18, accent));
        line->addWidget(tile);
        auto* texts = new QVBoxLayout;
        QLabel* name = label(QString::fromLatin1(entry.name), Typography::bodySmallSemibold(),
                             theme_.resolve(palette.textPrimary()), row);
        // templates() looks for this name. The description label below has none, so it is left out
        // of that list.
        name->setObjectName(QStringLiteral("TemplateName"));
        texts->addWidget(name);
        texts->addWidget(label(QString::fromLatin1(entry.description), Typography::captionSmall(),
                               theme_.resolve(palette.textMuted()), row));
        line->addLayout(texts, 1);
        column->addWidget(row);
    }
    // Takes the spare height, so the rows stay together at the top.
    column->addStretch(1);
    // QScrollArea needs the widget's layout in place before this call, which also hands over
    // ownership.
    scroll->setWidget(instruments_);
    return scroll;
}

// Starts nothing by itself; follow() then enables or disables Profile Build to suit the new
// folder.
void ProfilingPanel::setWorkingDirectory(const QString& folder) {
    workingDirectory_ = folder;
    follow();
}

// Serves both a click on the control and a call from code, which is why it sets the control's
// index too. tab_ is stored first because follow() reads it.
void ProfilingPanel::selectTab(Tab tab) {
    tab_ = tab;
    tabs_->setCurrentIndex(int(tab));
    follow();
}

// Works everything out from tab_, the folder and the recorder, so it can be called again at any
// time. Profile Build needs the quick tab to show, and a folder and no recording to be enabled.
// The clear button stays on both tabs while there are measurements.
void ProfilingPanel::follow() {
    pages_->setCurrentIndex(int(tab_));
    profile_->setVisible(tab_ == Tab::quick);
    profile_->setEnabled(!workingDirectory_.isEmpty() && !recorder_.isRecording());
    clear_->setVisible(!recorder_.measurements().isEmpty());
    quick_->setCurrentIndex(recorder_.measurements().isEmpty() ? 0 : 1);
}

// Replaces the rows with one for each measurement, in the recorder's order. Inserting at 0, 1, 2
// and so on keeps them above whatever is left in the column. It ends in follow() because the first
// measurement, or the loss of the last, switches the page.
void ProfilingPanel::rebuildRows() {
    clearRows(*rows_);
    int position = 0;
    for (const InlineMeasurement& measurement : recorder_.measurements()) {
        rows_->insertWidget(position++, new MeasurementRow(measurement, theme_, rows_->parentWidget()));
    }
    follow();
}

QList<MeasurementRow*> ProfilingPanel::rows() const {
    // rows_ is a layout, so the search starts from the widget it lays out, which is the parent
    // given to each row.
    return rows_->parentWidget()->findChildren<MeasurementRow*>();
}

QStringList ProfilingPanel::templates() const {
    QStringList names;
    // Finds the names in the order the rows were made, which is that of kTemplates.
    for (const QLabel* name : instruments_->findChildren<QLabel*>(QStringLiteral("TemplateName"))) {
        names.append(name->text());
    }
    return names;
}

QString ProfilingPanel::instrumentsNotice() const {
    return instruments_->findChild<QLabel*>(QStringLiteral("InstrumentsNotice"))->text();
}

} // namespace tolva

#include "moc_profiling_panel.cpp"
