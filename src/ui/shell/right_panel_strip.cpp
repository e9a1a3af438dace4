/*
 * Draws the strip's tab buttons and ties them to the window state. Clicks only write the selected
 * tab or the collapsed flag; the state's change signals then run refresh, which pushes active,
 * badge and toggle appearance back onto the buttons, so changes made elsewhere show up the same
 * way. Hovering takes a separate path: a button's signals start or drop one timer, and when it
 * fires the tooltip is built as a child of the window. That tooltip must be taken down by the
 * strip itself, on leave, on hide and on destruction.
 */
#include "ui/shell/right_panel_strip.h"

#include "brain/skill_proposal.h"
#include "ui/chat/composer_card_chrome.h"
#include "ui/chat/message_row_button.h"
#include "ui/chat/message_row_glyph.h"
#include "ui/chat/message_row_style.h"
#include "ui/kit/icon_map.h"
#include "ui/kit/reveal_animator.h"
#include "ui/kit/scale_button_style.h"
#include "ui/kit/theme_manager.h"
#include "ui/kit/transition.h"
#include "ui/kit/typography.h"
#include "ui/shell/main_window_ui_state.h"
#include "ui/shell/panel_tooltip.h"

#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tolva {

namespace {

// Shared by the entrance and the exit, so both scale about the same point. The anchor (1, 0.5) is
// the middle of the right edge, the side facing the button.
const RevealAnimator::Style kTooltipMotion{
    .grow = false, .moveFromTop = false, .scaleAnchor = QPointF(1, 0.5)};

// A tab's symbol, in device-independent pixels.
constexpr int kSymbolSide = 15;

} // namespace

PanelTabButton::PanelTabButton(ThemeManager& theme, PanelTab tab, QWidget* parent)
    : QAbstractButton(parent), theme_(theme), tab_(tab) {
    setObjectName(QStringLiteral("PanelTabButton_") + rawValue(tab));
    setFixedSize(32, 32);
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(PanelTabs::label(tab));
    connect(&theme_, &ThemeManager::changed, this, qOverload<>(&QWidget::update));
    // A tab's selection comes and goes over 0.15 s, easing in and out.
    activeFade_ = new Transition(std::chrono::milliseconds(150), Transition::Curve::easeInOut, this);
    // Each step of the fade repaints the button, since paintEvent reads the fade's current value
    // rather than active_ for its colours.
    connect(activeFade_, &Transition::valueChanged, this, qOverload<>(&QWidget::update));
    // Made behind the splash, first painted once it has gone.
    IconMap::prefetch(PanelTabs::icon(tab_), kSymbolSide, devicePixelRatioF());
}

// Calling this with the state already held does nothing, so refresh can call it on every button
// without restarting fades.
void PanelTabButton::setActive(bool active) {
    if (active_ != active) {
        active_ = active;
        activeFade_->animateTo(active ? 1 : 0);
        update();
    }
}

void PanelTabButton::setBadge(bool badge) {
    if (badge_ != badge) {
        badge_ = badge;
        update();
    }
}

void PanelTabButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ThemePalette palette = theme_.palette();
    const QColor accent = MessageRowStyle::resolve(palette.effectiveAccent(), *this);
    // Runs from 0 to 1 with the fade and drives both the backing and the tint. Halfway, at 0.5,
    // the backing has opacity 0.12 × 0.5 = 0.06 and the symbol is an even blend of muted and
    // accent.
    const double selected = activeFade_->value();
    if (selected > 0) {
        MessageRowStyle::paintRoundedRect(
            painter, rect(), 6,
            MessageRowStyle::resolve(palette.effectiveAccent().opacity(static_cast<float>(0.12 * selected)),
                                     *this));
    }
    const QColor muted = MessageRowStyle::resolve(palette.textMuted(), *this);
    const QColor tint = Transition::blended(muted, accent, selected);
    const QPixmap symbol = IconMap::tinted(PanelTabs::icon(tab_), kSymbolSide, tint, devicePixelRatioF());
    if (!symbol.isNull()) {
        // The pixmap is measured in device pixels, so it is divided by its ratio before centring.
        // At ratio 2 a 30-pixel symbol counts as 15, which puts it (32 − 15) / 2 = 8.5 from the
        // edge.
        const QSizeF side = QSizeF(symbol.size()) / symbol.devicePixelRatio();
        painter.drawPixmap(QPointF((width() - side.width()) / 2, (height() - side.height()) / 2), symbol);
    } else {
        // With no pixmap a text glyph stands in. Its colour follows the fade, but its weight
        // switches at once with active_.
        painter.setPen(tint);
        painter.setFont(MessageRowStyle::systemFont(15, active_ ? QFont::DemiBold : QFont::Medium));
        painter.drawText(rect(), Qt::AlignCenter, MessageRowGlyph::glyphFor(PanelTabs::icon(tab_)));
    }
    // Painted last so the dot lies over the symbol. On the 32-wide button it starts at x = 32 − 7
    // − 3 = 22 and ends at 29.
    if (badge_) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(accent);
        // 7 × 7 at the top-trailing corner, 3 in and 3 down.
        painter.drawEllipse(QRectF(width() - 7 - 3, 3, 7, 7));
    }
}

void PanelTabButton::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    Q_EMIT hoverEntered();
}

void PanelTabButton::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    Q_EMIT hoverLeft();
}

// The order here is the order on screen, and each inner list becomes one block between separators.
// Built on first use and kept, so the returned reference stays valid.
const QList<QList<PanelTab>>& RightPanelSidebar::groups() {
    static const QList<QList<PanelTab>> table{
        {PanelTab::chat, PanelTab::files, PanelTab::git, PanelTab::tests, PanelTab::terminal,
         PanelTab::memory, PanelTab::learning},
        {PanelTab::build, PanelTab::preview, PanelTab::simulator, PanelTab::xcode, PanelTab::spm,
         PanelTab::profiling, PanelTab::logs, PanelTab::docs},
        {PanelTab::assets, PanelTab::localization, PanelTab::schema, PanelTab::appstore,
         PanelTab::accessibility},
    };
    return table;
}

RightPanelSidebar::RightPanelSidebar(ThemeManager& theme, MainWindowUIState& state,
                                     SkillProposalStore& proposals,
                                     std::function<void()> onShowLayoutCustomizer, Clock& clock,
                                     QWidget* parent)
    : QWidget(parent), theme_(theme), state_(state), proposals_(proposals),
      onShowLayoutCustomizer_(std::move(onShowLayoutCustomizer)), clock_(clock) {
    setObjectName(QStringLiteral("RightPanelSidebar"));
    setFixedWidth(kWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 10, 0, 10);
    column->setSpacing(0);
    // The tabs scroll (by wheel) where the window is too short for all of them,
    // so the strip never sets the window's least height.
    auto* tabs = new QWidget;
    tabs->setAutoFillBackground(false);
    auto* tabColumn = new QVBoxLayout(tabs);
    tabColumn->setContentsMargins(0, 0, 0, 0);
    tabColumn->setSpacing(0);
    bool first = true;
    for (const QList<PanelTab>& group : groups()) {
        // A separator goes before every group but the first, so three groups get two.
        if (!first) {
            QWidget* separator = ComposerCardChrome::rule(theme_, this);
            separators_.append(separator);
            tabColumn->addSpacing(8);
            auto* inset = new QHBoxLayout;
            inset->setContentsMargins(8, 0, 8, 0);
            inset->addWidget(separator);
            tabColumn->addLayout(inset);
            tabColumn->addSpacing(8);
        }
        first = false;
        auto* stack = new QVBoxLayout;
        stack->setSpacing(3);
        for (PanelTab tab : group) {
            auto* button = new PanelTabButton(theme_, tab, this);
            ScaleButtonStyle::apply(*button, clock_);
            // The tab is captured by value because the loop variable is gone by the time the
            // signal fires.
            connect(button, &QAbstractButton::clicked, this, [this, tab] { clickTab(tab); });
            connect(button, &PanelTabButton::hoverEntered, this, [this, tab] { hoverEntered(tab); });
            connect(button, &PanelTabButton::hoverLeft, this, &RightPanelSidebar::hoverLeft);
            stack->addWidget(button, 0, Qt::AlignHCenter);
            buttons_.append(button);
        }
        tabColumn->addLayout(stack);
    }
    tabColumn->addStretch(1);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setWidget(tabs);
    // The stretch gives the scroll area all spare height. The controls added to the column after
    // it stay outside the scrolling part, so they remain in view at the bottom.
    column->addWidget(scroll, 1);
    const auto control = [this, column](const QString& symbol) {
        auto* button = new MessageRowButton(symbol, 14, QString(), Typography::micro(), 0, this);
        button->setFixedSize(32, 32);
        button->row()->setAlignment(Qt::AlignCenter);
        ScaleButtonStyle::apply(*button, clock_);
        column->addWidget(button, 0, Qt::AlignHCenter);
        return button;
    };
    customize_ = control(QStringLiteral("slider.horizontal.3"));
    customize_->setToolTip(QStringLiteral("Customize Layout"));
    customize_->setAccessibleName(QStringLiteral("Customize Layout"));
    toggle_ = control(QStringLiteral("sidebar.trailing"));
    connect(customize_, &QAbstractButton::clicked, this, [this] {
        // Calling an empty std::function throws, so a strip made without a callback ignores the
        // click.
        if (onShowLayoutCustomizer_) {
            onShowLayoutCustomizer_();
        }
    });
    connect(toggle_, &QAbstractButton::clicked, this, &RightPanelSidebar::togglePanel);

    connect(&state_, &MainWindowUIState::selectedPanelChanged, this, &RightPanelSidebar::refresh);
    connect(&state_, &MainWindowUIState::rightPanelCollapsedChanged, this, &RightPanelSidebar::refresh);
    connect(&proposals_, &SkillProposalStore::proposalsChanged, this, &RightPanelSidebar::refresh);
    connect(&theme_, &ThemeManager::changed, this, &RightPanelSidebar::restyle);
    // The signals only report later changes, so the first colours and states are set here, once
    // customize_ and toggle_ exist.
    restyle();
    refresh();
}

RightPanelSidebar::~RightPanelSidebar() {
    // The tooltip is the window's child, not the strip's, and would otherwise outlive it. If the
    // window has already deleted it, the QPointer is null and this does nothing.
    delete tooltip_;
}

PanelTabButton* RightPanelSidebar::button(PanelTab tab) const {
    for (PanelTabButton* button : buttons_) {
        if (button->tab() == tab) {
            return button;
        }
    }
    return nullptr;
}

// With chat open, clicking chat collapses the panel and clicking it again opens it. Clicking git
// while collapsed selects git and opens the panel in one click.
void RightPanelSidebar::clickTab(PanelTab tab) {
    if (state_.selectedPanel() != tab) {
        state_.setSelectedPanel(tab);
        state_.setRightPanelCollapsed(false);
    } else {
        state_.setRightPanelCollapsed(!state_.rightPanelCollapsed());
    }
}

void RightPanelSidebar::togglePanel() {
    state_.setRightPanelCollapsed(!state_.rightPanelCollapsed());
}

void RightPanelSidebar::hoverEntered(PanelTab tab) {
    // One pending tooltip for the whole strip: a newer hover replaces it.
    hoverDebounce_ = clock_.schedule(kHoverDelay, [this, tab] { showTooltip(tab); });
}

void RightPanelSidebar::hoverLeft() {
    // Dropping the timer means a pointer that leaves before kHoverDelay has passed gets no
    // tooltip.
    hoverDebounce_.reset();
    hideTooltip();
}

void RightPanelSidebar::showTooltip(PanelTab tab) {
    hideTooltip();
    PanelTabButton* anchor = button(tab);
    // The window is the parent because a child widget is clipped to its parent, and the strip is
    // only kWidth wide.
    QWidget* host = window();
    if (!anchor || !host) {
        return;
    }
    hoveredTab_ = tab;
    tooltip_ = new PanelTooltip(theme_, tab, host);
    // The size must be settled before the move below, which uses the tooltip's width and height.
    tooltip_->adjustSize();
    // The middle of the button's left edge in window coordinates. With that at x = 600 and a
    // tooltip 90 wide, the tooltip starts at 600 − 8 − 90 = 502.
    const QPoint buttonLeft = anchor->mapTo(host, QPoint(0, anchor->height() / 2));
    tooltip_->move(buttonLeft.x() - kTooltipGap - tooltip_->width(), buttonLeft.y() - tooltip_->height() / 2);
    tooltip_->raise();
    // It grows from 95 % about its trailing edge as it fades in (ease-out, 0.15 s).
    tooltip_->hide();
    (new RevealAnimator(*tooltip_, Transition::Curve::easeOut, kTooltipShowDuration, kTooltipHideDuration,
                        kTooltipMotion))
        ->setShown(true);
}

// Harmless when no tooltip shows, so showTooltip, hoverLeft and hideEvent all call it
// unconditionally.
void RightPanelSidebar::hideTooltip() {
    hoveredTab_.reset();
    if (tooltip_) {
        // It leaves the same way, quicker (ease-out, 0.1 s).
        RevealAnimator::playLeaving(
            *tooltip_, *tooltip_->parentWidget(),
            RevealAnimator::Timed{Transition::Curve::easeOut, kTooltipShowDuration, kTooltipHideDuration},
            kTooltipMotion);
        tooltip_->hide();
        tooltip_->deleteLater();
        // deleteLater leaves the object alive until the event loop runs, so the pointer is cleared
        // now and showTooltip can store a new one straight away.
        tooltip_ = nullptr;
    }
}

void RightPanelSidebar::refresh() {
    const PanelTab selected = state_.selectedPanel();
    const bool collapsed = state_.rightPanelCollapsed();
    const bool pending = !proposals_.pending().isEmpty();
    for (PanelTabButton* button : buttons_) {
        // While the panel is collapsed no tab counts as active, though the state keeps its
        // selection for when the panel opens again.
        button->setActive(!collapsed && button->tab() == selected);
        // Pending proposals mark the learning tab alone, whether or not it is selected or the
        // panel is open.
        button->setBadge(pending && button->tab() == PanelTab::learning);
    }
    toggle_->setSymbol(collapsed ? QStringLiteral("sidebar.leading") : QStringLiteral("sidebar.trailing"));
    const QString help = collapsed ? QStringLiteral("Show panel") : QStringLiteral("Hide panel");
    toggle_->setToolTip(help);
    toggle_->setAccessibleName(help);
}

// Covers the two lower controls and the background; the tab buttons listen for theme changes
// themselves.
void RightPanelSidebar::restyle() {
    const QColor muted = MessageRowStyle::resolve(theme_.palette().textMuted(), *this);
    customize_->setContentColor(muted);
    toggle_->setContentColor(muted);
    update();
}

void RightPanelSidebar::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), MessageRowStyle::resolve(theme_.palette().bgSidebar(), *this));
}

void RightPanelSidebar::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Hiding the strip does not hide the tooltip, which belongs to the window, so it and any
    // pending hover are dropped here.
    hoverLeft();
}

} // namespace tolva

#include "moc_right_panel_strip.cpp"
