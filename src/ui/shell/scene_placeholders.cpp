/*
 * Draws a splash whose title fades in, and builds two small centred pages, one of which records
 * that onboarding is complete. Showing the splash starts an animation that writes the opacity
 * property; each write schedules a repaint, and the paint handler draws the title at the current
 * value. When the animation ends, its signal is passed on as the splash's own.
 */
#include "ui/shell/scene_placeholders.h"

#include "ui/shell/app_settings.h"
#include "ui/shell/plain_label.h"

#include <QFont>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>
#include <utility>

namespace tolva {

namespace {

QLabel* centredLabel(const QString& text, QWidget* parent, int headingPixelSize = 0) {
    QLabel* label = plainLabel(text, parent, headingPixelSize);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

QVBoxLayout* centredColumn(QWidget* owner) {
    auto* layout = new QVBoxLayout(owner);
    layout->setAlignment(Qt::AlignCenter);
    layout->setSpacing(16);
    return layout;
}

} // namespace

LaunchSplash::LaunchSplash(QWidget* parent) : QWidget(parent) {
    setAutoFillBackground(true);
}

void LaunchSplash::setTitleOpacity(qreal opacity) {
    titleOpacity_ = opacity;
    update();
}

void LaunchSplash::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    QPainter painter(this);
    painter.setOpacity(titleOpacity_);
    QFont font = painter.font();
    font.setPixelSize(48);
    font.setWeight(QFont::DemiBold);
    painter.setFont(font);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("Tolva"));
}

void LaunchSplash::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A splash hidden and shown again does not fade or report a finish a second time.
    if (std::exchange(started_, true)) {
        return;
    }
    // The string must match the declared property, since the animation finds setTitleOpacity()
    // through it at run time.
    auto* fadeIn = new QPropertyAnimation(this, "titleOpacity", this);
    fadeIn->setDuration(kAnimationMilliseconds);
    fadeIn->setStartValue(0.0);
    fadeIn->setEndValue(1.0);
    // Fast first, then slowing: halfway through, at 900 of 1800 ms, the opacity is already 1 - 0.5
    // * 0.5 * 0.5 = 0.875.
    fadeIn->setEasingCurve(QEasingCurve::OutCubic);
    connect(fadeIn, &QPropertyAnimation::finished, this, &LaunchSplash::finished);
    fadeIn->start(QAbstractAnimation::DeleteWhenStopped);
}

OnboardingPlaceholder::OnboardingPlaceholder(UserDefaults& defaults, QWidget* parent) : QWidget(parent) {
    auto* layout = centredColumn(this);
    layout->addWidget(centredLabel(QStringLiteral("Welcome to Tolva"), this, 28));
    layout->addWidget(
        centredLabel(QStringLiteral("Your coding agent works in a project folder you choose."), this));
    auto* start = new QPushButton(QStringLiteral("Get Started"), this);
    start->setDefault(true);
    layout->addWidget(start, 0, Qt::AlignCenter);
    // The lambda holds a reference, so the defaults must outlive this page.
    connect(start, &QPushButton::clicked, this,
            [&defaults] { defaults.set(AppSettings::kHasCompletedOnboardingKey, true); });
}

WelcomeWindow::WelcomeWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setWindowTitle(kTitle);
    resize(kDefaultSize);
    auto* layout = centredColumn(this);
    layout->addWidget(centredLabel(kTitle, this, 28));
    layout->addWidget(centredLabel(QStringLiteral("Open a project folder to begin."), this));
}

} // namespace tolva
