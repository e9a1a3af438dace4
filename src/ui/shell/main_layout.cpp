/*
 * Builds the window's regions once, then puts the same widgets back into one row whenever the
 * layout options or the navigator key change. The visibility settings live in the options and the
 * defaults store, not here: toggling or revealing writes to the store, and arrange() reads
 * everything afresh to set order and visibility. Event bus messages lead to the same methods a
 * direct caller would use. Zen mode and full screen have handlers of their own, since they also
 * touch the side bar's collapsed state and the top-level window.
 */
#include "ui/shell/main_layout.h"

#include "brain/skill_proposal.h"
#include "ui/panels/project_navigator.h"
#include "ui/shell/app_notification.h"
#include "ui/shell/right_panel_strip.h"

#include <QHBoxLayout>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QSize>
#include <QVBoxLayout>
#include <algorithm>

namespace tolva {

namespace {

// The 1-pixel rule between the regions, in the theme's crisp border colour.
class Divider final : public QWidget {
public:
    Divider(ThemeManager& themeManager, QWidget* parent) : QWidget(parent), themeManager_(themeManager) {
        setObjectName(QStringLiteral("Divider"));
        setFixedWidth(1);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
        // QWidget::update has several overloads, so qOverload<> picks the one without arguments.
        // The colour is looked up at paint time, which makes a repaint enough after a theme
        // change.
        connect(&themeManager_, &ThemeManager::changed, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent* /*event*/) override {
        QPainter(this).fillRect(rect(), themeManager_.palette().borderCrisp().resolved(palette()));
    }

private:
    ThemeManager& themeManager_;
};

// The navigator pane: a project navigator of its own while the pane shows,
// made anew each time it opens (with a fresh tree) and gone while it is hidden.
class NavigatorPane final : public QWidget {
public:
    NavigatorPane(const MainLayoutInputs& inputs, QWidget* parent) : QWidget(parent), inputs_(inputs) {
        setObjectName(QStringLiteral("ProjectNavigatorView"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
    }

    ProjectNavigatorView* navigator() const { return navigator_; }

    // Safe to repeat with the same value: arrange() calls this on every change, and a navigator
    // that already exists is kept, tree included. Without a view model nothing is made and the
    // pane stays empty.
    void setShown(bool shown) {
        if (shown && !navigator_ && inputs_.viewModel) {
            navigator_ = new ProjectNavigatorView(inputs_.themeManager, *inputs_.viewModel,
                                                  inputs_.clock ? *inputs_.clock : Clock::system(), this);
            layout()->addWidget(navigator_);
        } else if (!shown && navigator_) {
            delete navigator_;
            navigator_ = nullptr;
        }
    }

    void reveal(const QString& path) {
        if (navigator_) {
            navigator_->reveal(path);
        }
    }

private:
    // Refers to the layout's own inputs_ member, not to the constructor's parameter, because it is
    // read again each time the pane opens.
    const MainLayoutInputs& inputs_;
    QPointer<ProjectNavigatorView> navigator_;
};

// The views of other parts of the window, each made in one place.
NavigatorPane* makeProjectNavigatorView(const MainLayoutInputs& inputs, QWidget* parent) {
    return new NavigatorPane(inputs, parent);
}

QWidget* makeRightPanelSidebar(const MainLayoutInputs& inputs, QWidget* parent) {
    SkillProposalStore& proposals =
        inputs.proposalStore ? *inputs.proposalStore : SkillProposalStore::shared();
    return new RightPanelSidebar(inputs.themeManager, inputs.state, proposals, inputs.onShowLayoutCustomizer,
                                 inputs.clock ? *inputs.clock : Clock::system(), parent);
}

} // namespace

// Holds the chat area: filling its width, or in the centred layout at most
// kCenteredChatMaxWidth wide in the middle.
class MainLayout::ChatFrame final : public QWidget {
public:
    ChatFrame(QWidget* chatArea, QWidget* parent) : QWidget(parent), chatArea_(chatArea) {
        setObjectName(QStringLiteral("ChatFrame"));
        chatArea_->setParent(this);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }

    void setCentered(bool centered) {
        centered_ = centered;
        place();
    }

    // The frame has no layout and places its child by hand, so it must pass the chat area's size
    // hints on itself.
    QSize sizeHint() const override { return chatArea_->sizeHint(); }
    QSize minimumSizeHint() const override { return chatArea_->minimumSizeHint(); }

protected:
    void resizeEvent(QResizeEvent* /*event*/) override { place(); }

private:
    // Runs on each resize and each change of mode. Centred in a frame 1200 wide, the chat area
    // gets min(1200, 960) = 960 at x = (1200 - 960) / 2 = 120; at 700 wide it gets all 700 at x =
    // 0.
    void place() {
        const int width = centered_ ? std::min(this->width(), kCenteredChatMaxWidth) : this->width();
        chatArea_->setGeometry((this->width() - width) / 2, 0, width, height());
    }

    QWidget* chatArea_;
    bool centered_ = false;
};

// zenMode_ starts from the current option, so a window that opens in zen mode does not count as
// turning it on. It reads inputs_, which is declared earlier and already holds the moved inputs.
MainLayout::MainLayout(MainLayoutInputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)), zenMode_(inputs_.layoutOptions.zenMode()) {
    Q_ASSERT(inputs_.primarySidebarContent && inputs_.chatArea);
    setObjectName(QStringLiteral("MainLayoutView"));

    navigator_ = makeProjectNavigatorView(inputs_, this);
    navigator_->setFixedWidth(kNavigatorWidth);
    navigatorDivider_ = new Divider(inputs_.themeManager, this);
    sidebar_ = inputs_.primarySidebarContent;
    sidebar_->setParent(this);
    sidebarDivider_ = new Divider(inputs_.themeManager, this);
    chatArea_ = inputs_.chatArea;
    chatFrame_ = new ChatFrame(chatArea_, this);
    panelStripDivider_ = new Divider(inputs_.themeManager, this);
    panelStrip_ = makeRightPanelSidebar(inputs_, this);

    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(0, 0, 0, 0);
    row_->setSpacing(0);

    LayoutOptions& options = inputs_.layoutOptions;
    connect(&options, &LayoutOptions::changed, this, &MainLayout::arrange);
    connect(&options, &LayoutOptions::zenModeChanged, this, &MainLayout::zenModeChanged);
    connect(&options, &LayoutOptions::fullScreenModeChanged, this, &MainLayout::followFullScreen);
    // The store reports every key, so others are filtered out to avoid needless rearranging.
    connect(&inputs_.state.defaults(), &UserDefaults::valueChanged, this, [this](const QString& key) {
        if (key == kNavigatorPaneVisibleKey) {
            arrange();
        }
    });
    inputs_.eventBus.observe(AppNotification::kToggleNavigator, this,
                             [this](const QVariantMap&) { toggleNavigator(); });
    inputs_.eventBus.observe(AppNotification::kRevealFile, this, [this](const QVariantMap& userInfo) {
        const QVariant path = userInfo.value(QStringLiteral("path"));
        // A message without a string path still opens the pane, but selects nothing.
        if (path.typeId() == QMetaType::QString) {
            revealFile(path.toString());
        } else {
            revealFile();
        }
    });
    // The signals only report later changes, so the first arrangement is made here.
    arrange();
}

bool MainLayout::navigatorPaneVisible() const {
    return inputs_.state.defaults().boolean(kNavigatorPaneVisibleKey).value_or(false);
}

void MainLayout::toggleNavigator() {
    UserDefaults& defaults = inputs_.state.defaults();
    const bool visible = !navigatorPaneVisible();
    defaults.set(kNavigatorPaneVisibleKey, visible);
    // The flag is stored after the first opening, so a later toggle leaves the side bar as the
    // user set it. Hiding the pane never sets the flag.
    if (visible && !defaults.boolean(kNavigatorAutoCollapsedSidebarOnceKey).value_or(false)) {
        inputs_.layoutOptions.setPrimarySidebarVisible(false);
        defaults.set(kNavigatorAutoCollapsedSidebarOnceKey, true);
    }
}

void MainLayout::revealFile() {
    inputs_.state.defaults().set(kNavigatorPaneVisibleKey, true);
}

void MainLayout::revealFile(const QString& path) {
    revealFile();
    // Arranging directly ensures the navigator exists before it is asked to reveal the path. In
    // zen mode there is none, and the reveal does nothing.
    arrange();
    static_cast<NavigatorPane*>(navigator_)->reveal(path);
}

void MainLayout::arrange() {
    const LayoutOptions& options = inputs_.layoutOptions;
    const bool zen = options.zenMode();
    const bool sidebarOnLeft = options.primarySidebarPosition() == LayoutOptions::SidebarPosition::left;
    // Zen mode only masks the stored choices, so leaving it brings back the regions that were
    // showing before.
    const bool showNavigator = navigatorPaneVisible() && !zen;
    const bool showSidebar = options.primarySidebarVisible() && !zen;
    const bool showPanelStrip = options.activityBarVisible() && !zen;

    // Deleting a layout item leaves its widget alive, still a child of this one, ready to be added
    // again in the new order.
    while (QLayoutItem* item = row_->takeAt(0)) {
        delete item;
    }
    row_->addWidget(navigator_);
    row_->addWidget(navigatorDivider_);
    if (sidebarOnLeft) {
        row_->addWidget(sidebar_);
        row_->addWidget(sidebarDivider_);
    }
    // The only stretch factor in the row: the chat frame takes the width the other regions leave.
    row_->addWidget(chatFrame_, 1);
    if (!sidebarOnLeft) {
        row_->addWidget(sidebarDivider_);
        row_->addWidget(sidebar_);
    }
    row_->addWidget(panelStripDivider_);
    row_->addWidget(panelStrip_);

    navigator_->setVisible(showNavigator);
    static_cast<NavigatorPane*>(navigator_)->setShown(showNavigator);
    navigatorDivider_->setVisible(showNavigator);
    sidebar_->setVisible(showSidebar);
    sidebarDivider_->setVisible(showSidebar);
    chatFrame_->setCentered(options.centeredLayout());
    panelStripDivider_->setVisible(showPanelStrip);
    panelStrip_->setVisible(showPanelStrip);
}

void MainLayout::zenModeChanged(bool on) {
    // Only a step from off to on collapses the side bar; a repeated "on" finds zenMode_ already
    // true and does nothing more.
    const bool turnedOn = on && !zenMode_;
    zenMode_ = on;
    // Leaving zen mode keeps the side bar collapsed to its strip.
    if (turnedOn) {
        inputs_.state.setSidebarCollapsed(true);
    }
}

void MainLayout::followFullScreen(bool on) {
    QWidget* const shown = window();
    // A window not yet shown is left alone. Past this check the state is known to differ from
    // `on`, so the XOR below always flips the right way, and it keeps other flags: a maximized
    // window is still maximized after full screen.
    if (!shown->isVisible() || shown->isFullScreen() == on) {
        return;
    }
    shown->setWindowState(shown->windowState() ^ Qt::WindowFullScreen);
}

} // namespace tolva

#include "moc_main_layout.cpp"
