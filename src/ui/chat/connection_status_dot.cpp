/*
 * Turns the state of the connection monitor and of the chat into a dot, a word and a latency.
 * Signals from both lead to refresh, which picks the look, updates the labels and the tooltip and
 * stores the tone that the paint event later turns into a colour. A theme change takes the same
 * path but also forces a repaint. Showing the widget is what starts the monitor.
 */
#include "ui/chat/connection_status_dot.h"

#include "engine/chat_view_state.h"
#include "providers/connection_monitor.h"
#include "ui/chat/message_row_style.h"
#include "ui/kit/color.h"
#include "ui/kit/theme_manager.h"
#include "ui/kit/typography.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <cmath>

namespace tolva {

namespace {

constexpr int kDot = 6;

} // namespace

ConnectionStatusDot::ConnectionStatusDot(ThemeManager& theme, ChatViewState& viewModel,
                                         ConnectionMonitor& monitor, QWidget* parent)
    : QWidget(parent), theme_(theme), viewModel_(viewModel), monitor_(monitor) {
    setObjectName(QStringLiteral("ConnectionStatusDot"));
    auto* row = new QHBoxLayout(this);
    // The dot is painted in the room the left margin leaves.
    row->setContentsMargins(kDot + 3, 0, 0, 0);
    row->setSpacing(3);
    label_ = MessageRowStyle::label(QString(), Typography::micro(), this);
    latency_ = MessageRowStyle::label(QString(), Typography::micro(), this);
    row->addWidget(label_);
    row->addWidget(latency_);
    // One loop can connect these because the three signals have the same signature, and so the
    // same pointer type.
    for (const auto signal : {&ConnectionMonitor::isConnectedChanged, &ConnectionMonitor::statusChanged,
                              &ConnectionMonitor::lastLatencyChanged}) {
        connect(&monitor_, signal, this, &ConnectionStatusDot::refresh);
    }
    connect(&viewModel_, &ChatViewState::isLoadingChanged, this, &ConnectionStatusDot::refresh);
    connect(&viewModel_, &ChatViewState::errorMessageChanged, this, &ConnectionStatusDot::refresh);
    // A new theme usually leaves the tone as it was, and refresh alone would then not redraw the
    // dot; the explicit update does.
    connect(&theme_, &ThemeManager::changed, this, [this] {
        refresh();
        update();
    });
    refresh();
}

// The order of the tests is the priority. An unconnected provider is red and "Offline" even while
// a run is loading, and a connected one that is loading with an error set is orange and "Active":
// the error shows only after loading ends.
ConnectionStatusDot::Look ConnectionStatusDot::look(bool isConnected,
                                                    const std::optional<QString>& degradedReason,
                                                    bool isLoading, bool hasError) {
    if (!isConnected) {
        return {Tone::red, QStringLiteral("Offline")};
    }
    if (degradedReason) {
        return {Tone::orange, QStringLiteral("Degraded: ") + *degradedReason};
    }
    if (isLoading) {
        return {Tone::orange, QStringLiteral("Active")};
    }
    if (hasError) {
        return {Tone::red, QStringLiteral("Error")};
    }
    return {Tone::green, QStringLiteral("Connected")};
}

std::optional<QString> ConnectionStatusDot::latencyText(std::optional<double> seconds) {
    if (!seconds) {
        return std::nullopt;
    }
    const double milliseconds = *seconds * 1000;
    // A value no health check gives; shown as nothing rather than cast blindly.
    if (!std::isfinite(milliseconds) || std::abs(milliseconds) > 1e12) {
        // Converting a double that is not finite or does not fit into long long is undefined in
        // C++; the limit of 1e12 stays far inside the range.
        return std::nullopt;
    }
    // The cast cuts off the fraction instead of rounding, so 0.0009 s reads "0ms".
    return QString::number(static_cast<long long>(milliseconds)) + QStringLiteral("ms");
}

QString ConnectionStatusDot::statusLabel() const {
    return label_->text();
}

std::optional<QString> ConnectionStatusDot::shownLatency() const {
    // Asks whether the label was hidden explicitly. A test for visibility would also fail while
    // the window around it is not shown yet.
    if (latency_->isHidden()) {
        return std::nullopt;
    }
    return latency_->text();
}

void ConnectionStatusDot::refresh() {
    const ConnectionMonitor::Status status = monitor_.status();
    // The reason is passed on only for a degraded status, since look takes its mere presence to
    // mean degraded.
    const std::optional<QString> degraded = status.kind == ConnectionMonitor::Status::Kind::degraded
                                                ? std::optional(status.reason)
                                                : std::nullopt;
    // Has to be read before look_ is overwritten, for the comparison at the end.
    const Tone drawn = look_.tone;
    look_ =
        look(monitor_.isConnected(), degraded, viewModel_.isLoading(), viewModel_.errorMessage().has_value());
    label_->setText(look_.label);
    const QColor muted = MessageRowStyle::resolve(theme_.palette().textMuted(), *this);
    MessageRowStyle::setForeground(*label_, muted);
    const std::optional<QString> latency = latencyText(monitor_.lastLatency());
    // A latency measured earlier is not shown while the connection is down.
    latency_->setVisible(latency && monitor_.isConnected());
    latency_->setText(latency.value_or(QString()));
    QColor faded = muted;
    // Scales the muted colour's own alpha rather than replacing it: 0.5 becomes 0.35.
    faded.setAlphaF(faded.alphaF() * 0.7F);
    MessageRowStyle::setForeground(*latency_, faded);
    setToolTip(QStringLiteral("Connection status: ") + look_.label);
    // Each health check passes through "checking": the dot itself is redrawn only
    // when its colour changes, so that an idle window is not woken to draw the same.
    if (look_.tone != drawn) {
        update();
    }
}

QColor ConnectionStatusDot::toneColor() const {
    switch (look_.tone) {
    case Tone::red:
        return SystemColor::red();
    case Tone::orange:
        return SystemColor::orange();
    case Tone::green:
        // Green leaves the switch for the return below. With no default case, a compiler can warn
        // about a tone added later and not handled here.
        break;
    }
    return Color::accentGreen().resolved(palette());
}

void ConnectionStatusDot::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Started here and not in the constructor, so a dot that is never shown does not start the
    // monitor.
    monitor_.start();
}

void ConnectionStatusDot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(toneColor());
    // Centred vertically at the left edge: a height of 16 puts the top at 5, and 17 puts it at
    // 5.5, as the division is not done in integers. The row's left margin of 9 leaves 3 pixels
    // between dot and word.
    painter.drawEllipse(QRectF(0, (height() - kDot) / 2.0, kDot, kDot));
}

} // namespace tolva

#include "moc_connection_status_dot.cpp"
