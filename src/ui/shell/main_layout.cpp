#include "ui/shell/main_layout.h"

#include "ui/shell/app_notification.h"
#include "ui/shell/placeholder_view.h"

#include <QHBoxLayout>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QSize>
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
        connect(&themeManager_, &ThemeManager::changed, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent* /*event*/) override {
        QPainter(this).fillRect(rect(), themeManager_.palette().borderCrisp().resolved(palette()));
    }

private:
    ThemeManager& themeManager_;
};

// The views of other parts of the window, each made in one place so that the
// real view replaces its placeholder here.
QWidget* makeProjectNavigatorView(const MainLayoutInputs& inputs, QWidget* parent) {
    return new PlaceholderView(QStringLiteral("ProjectNavigatorView"), inputs.themeManager,
                               &ThemePalette::bgSidebar, parent);
}

QWidget* makeRightPanelSidebar(const MainLayoutInputs& inputs, QWidget* parent) {
    auto* strip = new PlaceholderView(QStringLiteral("RightPanelSidebar"), inputs.themeManager,
                                      &ThemePalette::bgSidebar, parent);
    strip->setFixedWidth(MainLayout::kPanelStripWidth);
    return strip;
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

    QSize sizeHint() const override { return chatArea_->sizeHint(); }
    QSize minimumSizeHint() const override { return chatArea_->minimumSizeHint(); }

protected:
    void resizeEvent(QResizeEvent* /*event*/) override { place(); }

private:
    void place() {
        const int width = centered_ ? std::min(this->width(), kCenteredChatMaxWidth) : this->width();
        chatArea_->setGeometry((this->width() - width) / 2, 0, width, height());
    }

    QWidget* chatArea_;
    bool centered_ = false;
};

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
    connect(&inputs_.state.defaults(), &UserDefaults::valueChanged, this, [this](const QString& key) {
        if (key == kNavigatorPaneVisibleKey) {
            arrange();
        }
    });
    inputs_.eventBus.observe(AppNotification::kToggleNavigator, this,
                             [this](const QVariantMap&) { toggleNavigator(); });
    inputs_.eventBus.observe(AppNotification::kRevealFile, this,
                             [this](const QVariantMap&) { revealFile(); });
    arrange();
}

bool MainLayout::navigatorPaneVisible() const {
    return inputs_.state.defaults().boolean(kNavigatorPaneVisibleKey).value_or(false);
}

void MainLayout::toggleNavigator() {
    UserDefaults& defaults = inputs_.state.defaults();
    const bool visible = !navigatorPaneVisible();
    defaults.set(kNavigatorPaneVisibleKey, visible);
    if (visible && !defaults.boolean(kNavigatorAutoCollapsedSidebarOnceKey).value_or(false)) {
        inputs_.layoutOptions.setPrimarySidebarVisible(false);
        defaults.set(kNavigatorAutoCollapsedSidebarOnceKey, true);
    }
}

void MainLayout::revealFile() {
    inputs_.state.defaults().set(kNavigatorPaneVisibleKey, true);
}

void MainLayout::arrange() {
    const LayoutOptions& options = inputs_.layoutOptions;
    const bool zen = options.zenMode();
    const bool sidebarOnLeft = options.primarySidebarPosition() == LayoutOptions::SidebarPosition::left;
    const bool showNavigator = navigatorPaneVisible() && !zen;
    const bool showSidebar = options.primarySidebarVisible() && !zen;
    const bool showPanelStrip = options.activityBarVisible() && !zen;

    while (QLayoutItem* item = row_->takeAt(0)) {
        delete item;
    }
    row_->addWidget(navigator_);
    row_->addWidget(navigatorDivider_);
    if (sidebarOnLeft) {
        row_->addWidget(sidebar_);
        row_->addWidget(sidebarDivider_);
    }
    row_->addWidget(chatFrame_, 1);
    if (!sidebarOnLeft) {
        row_->addWidget(sidebarDivider_);
        row_->addWidget(sidebar_);
    }
    row_->addWidget(panelStripDivider_);
    row_->addWidget(panelStrip_);

    navigator_->setVisible(showNavigator);
    navigatorDivider_->setVisible(showNavigator);
    sidebar_->setVisible(showSidebar);
    sidebarDivider_->setVisible(showSidebar);
    chatFrame_->setCentered(options.centeredLayout());
    panelStripDivider_->setVisible(showPanelStrip);
    panelStrip_->setVisible(showPanelStrip);
}

void MainLayout::zenModeChanged(bool on) {
    const bool turnedOn = on && !zenMode_;
    zenMode_ = on;
    // Leaving zen mode keeps the side bar collapsed to its strip.
    if (turnedOn) {
        inputs_.state.setSidebarCollapsed(true);
    }
}

void MainLayout::followFullScreen(bool on) {
    QWidget* const shown = window();
    if (!shown->isVisible() || shown->isFullScreen() == on) {
        return;
    }
    shown->setWindowState(shown->windowState() ^ Qt::WindowFullScreen);
}

} // namespace tolva
