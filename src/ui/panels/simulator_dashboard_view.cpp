/*
 * Presents the devices of a simulator service as a filterable list, with pages for waiting and for
 * errors and a strip for the last screenshot. Buttons only call the service; the view changes when
 * the service's signals reach rebuildRows(), follow() or followScreenshot(), which read its
 * current state afresh. Typing in the filter also leads to rebuildRows(), working on the devices
 * already held. Each row carries a snapshot of its device, so a changed device appears through a
 * new row, not an updated one.
 */
#include "ui/panels/simulator_dashboard_view.h"

#include "ui/kit/color.h"
#include "ui/kit/icon_map.h"
#include "ui/kit/scale_button_style.h"
#include "ui/kit/spinner.h"
#include "ui/kit/theme_manager.h"
#include "ui/kit/typography.h"
#include "ui/panels/tool_panel_parts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace tolva {

namespace {

using State = SimulatorDevice::DeviceState;
using namespace ToolPanelParts;

// There is no default case, so a compiler can warn when a new state is left out. An unknown state,
// or a value outside the enum, ends at the red after the switch.
QColor stateColor(State state, const QPalette& appearance) {
    switch (state) {
    case State::booted:
        return Color::accentGreen().resolved(appearance);
    case State::shutdown:
        return QColor::fromRgbF(0.5F, 0.5F, 0.6F);
    case State::creating:
        return QColor(255, 149, 0);
    case State::unknown:
        break;
    }
    return QColor(255, 59, 48);
}

} // namespace

// Icon tint, state text and the set of buttons are all fixed here from the given device. The
// service is not stored in the row, but the button handlers refer to it, so it must outlive the
// row.
SimulatorDeviceRow::SimulatorDeviceRow(const SimulatorDevice& device, SimulatorService& service,
                                       ThemeManager& theme, QWidget* parent)
    : QWidget(parent), device_(device), theme_(theme) {
    setObjectName(QStringLiteral("SimulatorDeviceRow"));
    const ThemePalette palette = theme.palette();
    const QPalette appearance = theme.appearance();
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 8, 10, 8);
    row->setSpacing(10);
    auto* icon = new QLabel(this);
    icon->setFixedWidth(28);
    icon->setAlignment(Qt::AlignCenter);
    icon->setPixmap(IconMap::tinted(
        device.deviceIcon(), 18,
        theme.resolve(device.state == State::booted ? palette.effectiveAccent() : palette.textMuted())));
    row->addWidget(icon);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    QLabel* name =
        label(device.name, Typography::bodySmallMedium(), theme.resolve(palette.textPrimary()), this);
    name->setObjectName(QStringLiteral("DeviceName"));
    texts->addWidget(name);
    auto* status = new QHBoxLayout;
    status->setSpacing(6);
    const QColor color = stateColor(device.state, appearance);
    QLabel* state = label(QStringLiteral("\u25cf ") + SimulatorDevice::rawValue(device.state),
                          Typography::micro(), color, this);
    state->setObjectName(QStringLiteral("DeviceState"));
    status->addWidget(state);
    QLabel* runtime = label(SimulatorDashboardView::shortRuntime(device.runtime), Typography::micro(),
                            theme.resolve(palette.textMuted()), this);
    runtime->setObjectName(QStringLiteral("DeviceRuntime"));
    status->addWidget(runtime);
    status->addStretch(1);
    texts->addLayout(status);
    row->addLayout(texts);
    row->addStretch(1);

    actions_ = new QWidget(this);
    auto* buttons = new QHBoxLayout(actions_);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(6);
    const int size = Typography::captionSmall().pixelSize();
    // Adds a button whose click runs the given action. The handler holds its own copies of the
    // device and the action, because the lambda's arguments and captured locals are gone once the
    // constructor returns; only the service is held by reference.
    const auto add = [&](const QString& symbol, const QString& help, const QColor& tint, auto action) {
        QToolButton* button = iconButton(symbol, help, size, tint, actions_);
        connect(button, &QAbstractButton::clicked, this,
                [&service, device = device_, action] { action(service, device); });
        buttons->addWidget(button);
    };
    // Only a booted device offers Screenshot and Shutdown; every other state, creating and unknown
    // included, offers Boot.
    if (device.state == State::booted) {
        add(QStringLiteral("camera"), QStringLiteral("Screenshot"), theme.resolve(palette.textMuted()),
            [](SimulatorService& s, const SimulatorDevice& d) { s.screenshot(d); });
        QColor red(255, 59, 48);
        red.setAlphaF(0.8F);
        add(QStringLiteral("stop.circle"), QStringLiteral("Shutdown"), red,
            [](SimulatorService& s, const SimulatorDevice& d) { s.shutdown(d); });
    } else {
        add(QStringLiteral("play.circle"), QStringLiteral("Boot"), Color::accentGreen().resolved(appearance),
            [](SimulatorService& s, const SimulatorDevice& d) { s.boot(d); });
    }
    // Starts hidden to match hovered_ being false. A hidden widget takes no room in the layout,
    // and the stretch before it takes up the difference when it appears.
    actions_->hide();
    row->addWidget(actions_);
}

QStringList SimulatorDeviceRow::actions() const {
    QStringList tips;
    for (const QToolButton* button : actions_->findChildren<QToolButton*>()) {
        tips.append(button->toolTip());
    }
    return tips;
}

// The tooltip serves as the key and must match exactly, including case. The result is null when
// this device's state does not offer the action.
QToolButton* SimulatorDeviceRow::action(const QString& tooltip) const {
    for (QToolButton* button : actions_->findChildren<QToolButton*>()) {
        if (button->toolTip() == tooltip) {
            return button;
        }
    }
    return nullptr;
}

// Asks for the explicit hidden flag rather than isVisible(), which would also be false whenever a
// parent is not on screen.
bool SimulatorDeviceRow::actionsShown() const {
    return !actions_->isHidden();
}

// hovered_ and the visibility of actions_ change together here and in leaveEvent; update() is
// needed because paintEvent draws the background from hovered_.
void SimulatorDeviceRow::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    hovered_ = true;
    actions_->show();
    update();
}

void SimulatorDeviceRow::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    hovered_ = false;
    actions_->hide();
    update();
}

void SimulatorDeviceRow::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    if (!hovered_) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = theme_.resolve(theme_.palette().bgElevated());
    fill.setAlphaF(0.5F);
    QPainterPath shape;
    shape.addRoundedRect(rect(), 6, 6);
    painter.fillPath(shape, fill);
}

// Builds the panel from top to bottom: header, filter, stacked pages, screenshot strip. The
// signals are connected last, once the widgets their slots use exist.
SimulatorDashboardView::SimulatorDashboardView(ThemeManager& theme, SimulatorService& service,
                                               QWidget* parent)
    : QWidget(parent), theme_(theme), service_(service) {
    setObjectName(QStringLiteral("SimulatorDashboardView"));
    const ThemePalette palette = theme.palette();
    const QColor muted = theme.resolve(palette.textMuted());
    QVBoxLayout* column = panelColumn(*this, theme);
    // The function needs its namespace here, since the local variable of the same name already
    // hides it.
    QHBoxLayout* headerRow = ToolPanelParts::headerRow(*column);
    QWidget* header = this;
    headerRow->addWidget(label(QStringLiteral("Simulators"), Typography::captionSmallSemibold(),
                               theme.resolve(palette.textSecondary()), header));
    headerRow->addStretch(1);
    const int size = Typography::captionSmall().pixelSize();
    QToolButton* open = iconButton(QStringLiteral("arrow.up.forward.app"),
                                   QStringLiteral("Open Simulator.app"), size, muted, header);
    connect(open, &QAbstractButton::clicked, &service_, &SimulatorService::openSimulatorApp);
    headerRow->addWidget(open);
    refresh_ = iconButton(QStringLiteral("arrow.clockwise"), QStringLiteral("Refresh"), size, muted, header);
    connect(refresh_, &QAbstractButton::clicked, &service_, &SimulatorService::refresh);
    headerRow->addWidget(refresh_);

    auto* filterBox = new QWidget(this);
    auto* filterOuter = new QHBoxLayout(filterBox);
    filterOuter->setContentsMargins(8, 0, 8, 6);
    auto* filterRow = new QWidget(filterBox);
    fill(*filterRow, theme.resolve(palette.bgInput()));
    auto* filterLayout = new QHBoxLayout(filterRow);
    filterLayout->setContentsMargins(10, 8, 10, 8);
    filterLayout->setSpacing(6);
    auto* glass = new QLabel(filterRow);
    glass->setPixmap(IconMap::tinted(QStringLiteral("magnifyingglass"), size, muted));
    filterLayout->addWidget(glass);
    filter_ = new QLineEdit(filterRow);
    filter_->setObjectName(QStringLiteral("DeviceFilter"));
    filter_->setFrame(false);
    filter_->setFont(Typography::bodySmall());
    filter_->setPlaceholderText(QStringLiteral("Filter devices\u2026"));
    connect(filter_, &QLineEdit::textChanged, this, &SimulatorDashboardView::rebuildRows);
    filterLayout->addWidget(filter_, 1);
    filterOuter->addWidget(filterRow);
    column->addWidget(filterBox);
    column->addWidget(rule(theme.resolve(palette.borderSubtle()), this));

    // The pages must follow the order of Content (loading 0, error 1, list 2), because follow()
    // and content() convert between that enum and the stack index.
    states_ = new QStackedWidget(this);
    auto* waiting = new QWidget(states_);
    auto* waitingLayout = new QVBoxLayout(waiting);
    waitingLayout->addWidget(new Spinner(Spinner::kSmallSide * 2, waiting), 0, Qt::AlignCenter);
    states_->addWidget(waiting);

    auto* failure = new QWidget(states_);
    auto* failureLayout = new QVBoxLayout(failure);
    failureLayout->setSpacing(12);
    failureLayout->addStretch(1);
    auto* warning = new QLabel(failure);
    warning->setAlignment(Qt::AlignCenter);
    warning->setPixmap(IconMap::tinted(QStringLiteral("exclamationmark.triangle"), 28,
                                       Color::accentOrange().resolved(theme.appearance())));
    failureLayout->addWidget(warning);
    error_ = label({}, Typography::bodySmall(), muted, failure);
    error_->setObjectName(QStringLiteral("SimulatorError"));
    error_->setAlignment(Qt::AlignCenter);
    error_->setWordWrap(true);
    failureLayout->addWidget(error_);
    retry_ = new QPushButton(QStringLiteral("Retry"), failure);
    retry_->setObjectName(QStringLiteral("Retry"));
    ScaleButtonStyle::apply(*retry_);
    connect(retry_, &QAbstractButton::clicked, &service_, &SimulatorService::refresh);
    failureLayout->addWidget(retry_, 0, Qt::AlignCenter);
    failureLayout->addStretch(1);
    states_->addWidget(failure);

    // scrollColumn also sets rows_, the layout that rebuildRows() fills, so this has to come
    // before the first call to that method.
    states_->addWidget(scrollColumn(states_, 8, 4, rows_));
    column->addWidget(states_, 1);

    preview_ = new QWidget(this);
    auto* previewColumn = new QVBoxLayout(preview_);
    previewColumn->setContentsMargins(0, 0, 0, 0);
    previewColumn->setSpacing(0);
    previewColumn->addWidget(rule(theme.resolve(palette.borderSubtle()), preview_));
    auto* card = new QWidget(preview_);
    fill(*card, theme.resolve(palette.bgCard()));
    auto* cardRow = new QHBoxLayout(card);
    cardRow->setContentsMargins(8, 8, 8, 8);
    cardRow->setSpacing(8);
    thumbnail_ = new QLabel(card);
    thumbnail_->setObjectName(QStringLiteral("ScreenshotThumbnail"));
    cardRow->addWidget(thumbnail_);
    auto* captions = new QVBoxLayout;
    captions->setSpacing(3);
    captions->addWidget(label(QStringLiteral("Screenshot captured"), Typography::captionSmallSemibold(),
                              theme.resolve(palette.textPrimary()), card));
    captions->addWidget(
        label(QStringLiteral("Click to send to chat for AI analysis"), Typography::micro(), muted, card));
    cardRow->addLayout(captions);
    cardRow->addStretch(1);
    dismiss_ = iconButton(QStringLiteral("xmark"), QStringLiteral("Dismiss"), size, muted, card);
    dismiss_->setObjectName(QStringLiteral("DismissScreenshot"));
    // Dismissing does not hide the strip directly. It clears the screenshot in the service, and
    // followScreenshot() hides the strip once the service signals a null image. Other views of the
    // same service are therefore affected too.
    connect(dismiss_, &QAbstractButton::clicked, &service_, &SimulatorService::clearScreenshot);
    cardRow->addWidget(dismiss_);
    previewColumn->addWidget(card);
    column->addWidget(preview_);

    connect(&service_, &SimulatorService::devicesChanged, this, &SimulatorDashboardView::rebuildRows);
    connect(&service_, &SimulatorService::isLoadingChanged, this, &SimulatorDashboardView::follow);
    connect(&service_, &SimulatorService::errorMessageChanged, this, &SimulatorDashboardView::follow);
    connect(&service_, &SimulatorService::lastScreenshotChanged, this,
            &SimulatorDashboardView::followScreenshot);
    // The service may be shared and already hold devices, an error or a screenshot from before
    // this view existed. No signal would repeat those, so the slots run once by hand.
    rebuildRows();
    follow();
    followScreenshot();
}

// Keeps what follows the last dot, then turns dashes into dots; the order matters, as dots made
// from dashes would otherwise be taken for separators. Without a dot lastIndexOf gives -1, the
// slice starts at 0 and the whole text is kept: "watchOS-10-0" becomes "watchOS.10.0".
QString SimulatorDashboardView::shortRuntime(const QString& runtime) {
    return runtime.sliced(runtime.lastIndexOf(u'.') + 1).replace(u'-', u'.');
}

// Keeps the order of the devices and ignores case. The runtime is matched in its short form, so
// "17.2" finds a runtime ending in "iOS-17-2" while "17-2" does not, unless the name contains it.
// The search text is not trimmed, so spaces count.
QList<SimulatorDevice> SimulatorDashboardView::filteredDevices(const QList<SimulatorDevice>& devices,
                                                               const QString& searchText) {
    if (searchText.isEmpty()) {
        return devices;
    }
    QList<SimulatorDevice> kept;
    for (const SimulatorDevice& device : devices) {
        if (device.name.contains(searchText, Qt::CaseInsensitive) ||
            shortRuntime(device.runtime).contains(searchText, Qt::CaseInsensitive)) {
            kept.append(device);
        }
    }
    return kept;
}

void SimulatorDashboardView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    service_.refresh();
}

SimulatorDashboardView::Content SimulatorDashboardView::content() const {
    return static_cast<Content>(states_->currentIndex());
}

// error_ keeps its last text after the page has changed, so the text counts only while the error
// page is current.
QString SimulatorDashboardView::shownError() const {
    return content() == Content::error ? error_->text() : QString();
}

// Chooses the page by priority. The spinner appears only when there are no devices yet, so a
// refresh with devices present does not blank the list. Next comes an error, which replaces the
// list even when devices are known; a message that is set but empty still counts as one. Otherwise
// the list page shows, even if it has no rows.
void SimulatorDashboardView::follow() {
    if (service_.isLoading() && service_.devices().isEmpty()) {
        states_->setCurrentIndex(int(Content::loading));
    } else if (const std::optional<QString>& error = service_.errorMessage()) {
        error_->setText(*error);
        states_->setCurrentIndex(int(Content::error));
    } else {
        states_->setCurrentIndex(int(Content::list));
    }
}

// Replaces all rows, even when only the filter changed. rows() returns a separate list, so taking
// rows out of the layout does not disturb the loop.
void SimulatorDashboardView::rebuildRows() {
    for (SimulatorDeviceRow* row : rows()) {
        rows_->removeWidget(row);
        delete row;
    }
    int position = 0;
    for (const SimulatorDevice& device : filteredDevices(service_.devices(), filter_->text())) {
        // Counting up from 0 keeps the service's order and places the rows ahead of anything else
        // in the layout.
        rows_->insertWidget(position++,
                            new SimulatorDeviceRow(device, service_, theme_, rows_->parentWidget()));
    }
    follow();
}

// The layout can hold items that are not rows; a spacer has a null widget, which the cast passes
// on as null, so both are skipped.
QList<SimulatorDeviceRow*> SimulatorDashboardView::rows() const {
    QList<SimulatorDeviceRow*> found;
    for (int i = 0; i < rows_->count(); ++i) {
        if (auto* row = qobject_cast<SimulatorDeviceRow*>(rows_->itemAt(i)->widget())) {
            found.append(row);
        }
    }
    return found;
}

bool SimulatorDashboardView::previewShown() const {
    return !preview_->isHidden();
}

// Shows the strip exactly when the service holds an image. For a null image the old thumbnail
// stays in the label, but the strip around it is hidden.
void SimulatorDashboardView::followScreenshot() {
    const QImage& shot = service_.lastScreenshot();
    preview_->setVisible(!shot.isNull());
    if (!shot.isNull()) {
        // The limit of 80 only shrinks: an image of 1200 by 2400 becomes 40 by 80, while one 60
        // high keeps its size.
        thumbnail_->setPixmap(
            QPixmap::fromImage(shot.scaledToHeight(std::min(80, shot.height()), Qt::SmoothTransformation)));
    }
}

} // namespace tolva

#include "moc_simulator_dashboard_view.cpp"
