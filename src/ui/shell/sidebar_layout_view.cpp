/*
 * Shows the sidebar area as one of three pages, nothing, a narrow strip of buttons or the full
 * conversation sidebar, and builds a separate toolbar that repeats two of the strip's commands.
 * The layout options and the window state decide the page: their change signals run follow(),
 * which creates or drops the sidebar, switches the stack and sets the width limits. The strip's
 * buttons do not switch pages themselves; they only change the state or call into the inputs.
 */
#include "ui/shell/sidebar_layout_view.h"

#include "engine/chat_commands.h"
#include "ui/chat/message_row_button.h"
#include "ui/chat/message_row_glyph.h"
#include "ui/kit/frowny_face_logo.h"
#include "ui/kit/icon_map.h"
#include "ui/kit/layout_options.h"
#include "ui/kit/scale_button_style.h"
#include "ui/kit/theme_manager.h"
#include "ui/shell/main_window_ui_state.h"
#include "ui/sidebar/conversation_sidebar.h"

#include <QAction>
#include <QLabel>
#include <QPainter>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <utility>

namespace tolva {

namespace {

constexpr QSize kStripButtonSize{36, 36};

// The colour is looked up at paint time, so a theme change needs only a repaint. The theme manager
// is held by reference and must outlive the widget.
class StripBackground final : public QWidget {
public:
    StripBackground(ThemeManager& theme, QWidget* parent) : QWidget(parent), theme_(theme) {
        followTheme(theme, this, [this] { update(); });
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), theme_.resolve(theme_.palette().bgSidebar()));
    }

private:
    ThemeManager& theme_;
};

// Makes an icon-only button: the text is empty and its label hidden, so the help text serves as
// both tooltip and accessible name. The symbol becomes the object name, which is how stripButton()
// finds the button later.
MessageRowButton* makeStripButton(ThemeManager& theme, const QString& symbol, double size,
                                  const QString& help, bool accent, QWidget* parent) {
    auto* button = new MessageRowButton(symbol, size, QString(), QFont(), 0, parent);
    button->setObjectName(symbol);
    button->setFixedSize(kStripButtonSize);
    button->row()->setAlignment(Qt::AlignCenter);
    button->textLabel()->hide();
    if (MessageRowGlyph* glyph = button->glyph()) {
        glyph->setBold(true);
    }
    button->setToolTip(help);
    button->setAccessibleName(help);
    // The palette is read inside the callback so that each run picks up the current theme's
    // colours; values captured outside would stay those of the theme at creation.
    followTheme(theme, button, [button, &theme, accent] {
        const ThemePalette palette = theme.palette();
        button->setContentColor(theme.resolve(accent ? palette.effectiveAccent() : palette.textMuted()));
        if (accent) {
            button->setBackground(theme.resolve(palette.bgInput()), 8);
        }
    });
    ScaleButtonStyle::apply(*button);
    return button;
}

} // namespace

SidebarLayoutView::SidebarLayoutView(SidebarLayoutInputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)), stack_(new QStackedLayout(this)) {
    setObjectName(QStringLiteral("SidebarLayoutView"));
    nothing_ = new QWidget(this);
    stack_->addWidget(nothing_);
    strip_ = makeStrip();
    stack_->addWidget(strip_);
    connect(&inputs_.layoutOptions, &LayoutOptions::primarySidebarVisibleChanged, this,
            &SidebarLayoutView::follow);
    connect(&inputs_.layoutOptions, &LayoutOptions::zenModeChanged, this, &SidebarLayoutView::follow);
    connect(&inputs_.state, &MainWindowUIState::sidebarCollapsedChanged, this, &SidebarLayoutView::follow);
    // The empty page and the strip must exist by now, since follow() may make either current. This
    // first call sets the page and width without waiting for a change signal.
    follow();
}

QWidget* SidebarLayoutView::makeStrip() {
    ThemeManager& theme = inputs_.themeManager;
    auto* strip = new StripBackground(theme, this);
    strip->setObjectName(QStringLiteral("collapsedSidebarStrip"));
    auto* column = new QVBoxLayout(strip);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* expand = new MessageRowButton(strip);
    expand->setObjectName(QStringLiteral("expandSidebar"));
    expand->addPart(new FrownyFaceLogo(theme, 26, LogoOptions{}, expand));
    expand->setToolTip(QStringLiteral("Expand sidebar (Ctrl+\\)"));
    expand->setAccessibleName(QStringLiteral("Expand sidebar"));
    column->addSpacing(12);
    column->addWidget(expand, 0, Qt::AlignHCenter);
    column->addSpacing(12);
    auto* rule = new QWidget(strip);
    rule->setFixedHeight(1);
    // Auto-fill paints the palette's Window role, so the theme callback below colours the line by
    // changing that role.
    rule->setAutoFillBackground(true);
    followTheme(theme, rule, [rule, &theme] {
        QPalette colours = rule->palette();
        colours.setColor(QPalette::Window, theme.resolve(theme.palette().borderSubtle()));
        rule->setPalette(colours);
    });
    column->addWidget(rule);

    MessageRowButton* newChat = makeStripButton(theme, QStringLiteral("square.and.pencil"), 16,
                                                QStringLiteral("New Chat (Ctrl+N)"), true, strip);
    MessageRowButton* settings = makeStripButton(theme, QStringLiteral("gearshape"), 15,
                                                 QStringLiteral("Settings (Ctrl+,)"), false, strip);
    MessageRowButton* folder = makeStripButton(theme, QStringLiteral("folder.badge.plus"), 15,
                                               QStringLiteral("Open folder"), false, strip);
    MessageRowButton* profile = makeStripButton(theme, QStringLiteral("person.crop.circle"), 15,
                                                QStringLiteral("Profile"), false, strip);
    column->addSpacing(10);
    column->addWidget(newChat, 0, Qt::AlignHCenter);
    column->addSpacing(8);
    column->addWidget(settings, 0, Qt::AlignHCenter);
    column->addStretch(1);
    column->addWidget(folder, 0, Qt::AlignHCenter);
    column->addWidget(profile, 0, Qt::AlignHCenter);
    column->addSpacing(12);

    // Only the state changes here; the strip gives way to the sidebar when sidebarCollapsedChanged
    // runs follow().
    connect(expand, &QAbstractButton::clicked, this, [this] { inputs_.state.setSidebarCollapsed(false); });
    connect(newChat, &QAbstractButton::clicked, this, [this] { inputs_.viewModel.openNewChat(); });
    connect(settings, &QAbstractButton::clicked, this, [this] { inputs_.state.setShowSettings(true); });
    connect(folder, &QAbstractButton::clicked, this, [this] {
        if (inputs_.onOpenFolder) {
            inputs_.onOpenFolder();
        }
    });
    connect(profile, &QAbstractButton::clicked, this, [this] { inputs_.state.setShowProfile(true); });
    return strip;
}

// Looks the button up by object name among the strip's descendants; null when none has that name.
QAbstractButton* SidebarLayoutView::stripButton(const QString& symbol) const {
    return strip_->findChild<QAbstractButton*>(symbol);
}

// Brings the page, the sidebar's lifetime and the width in line with the inputs; a run with
// nothing changed keeps the existing sidebar. Zen mode wins over the visible option: with the
// sidebar visible and not collapsed, turning zen on makes both flags false, so the sidebar is
// dropped, the empty page becomes current and the width is 0.
void SidebarLayoutView::follow() {
    const bool shown = inputs_.layoutOptions.primarySidebarVisible() && !inputs_.layoutOptions.zenMode();
    const bool expanded = shown && !inputs_.state.sidebarCollapsed();
    if (!expanded && sidebar_) {
        // Gone while not shown: it comes back with its own state fresh.
        stack_->removeWidget(sidebar_);
        // Deletion waits for the event loop, so a sidebar whose own signal led here is not
        // destroyed while its code is still running. The pointer is cleared at once, since the
        // lines below and sizeHint() test it.
        sidebar_->deleteLater();
        sidebar_ = nullptr;
    }
    if (expanded && !sidebar_) {
        sidebar_ = new ConversationSidebar(
            ConversationSidebarInputs{
                .themeManager = inputs_.themeManager,
                .viewModel = inputs_.viewModel,
                .onShowProfile = [this] { inputs_.state.setShowProfile(true); },
                .onOpenFolder = inputs_.onOpenFolder,
                .rowServices = inputs_.rowServices,
                .clock = inputs_.clock,
            },
            this);
        stack_->addWidget(sidebar_);
    }
    if (!shown) {
        stack_->setCurrentWidget(nothing_);
        setFixedWidth(0);
    } else if (!expanded) {
        stack_->setCurrentWidget(strip_);
        setFixedWidth(kStripWidth);
    } else {
        stack_->setCurrentWidget(sidebar_);
        // The other pages fix the width, which sets both limits, so both must be replaced here;
        // with the minimum alone, the old maximum would remain in force.
        setMinimumWidth(kMinimumWidth);
        setMaximumWidth(kMaximumWidth);
    }
    updateGeometry();
}

QSize SidebarLayoutView::sizeHint() const {
    const QSize base = QWidget::sizeHint();
    // Without the sidebar the width is fixed, so the minimum is that fixed value: 0 for the empty
    // page, kStripWidth for the strip.
    return {sidebar_ ? kIdealWidth : minimumWidth(), base.height()};
}

ToolbarView::ToolbarView(ChatCommands& viewModel, MainWindowUIState& state, QWidget* parent)
    : QToolBar(parent) {
    setObjectName(QStringLiteral("ToolbarView"));
    setMovable(false);
    setFloatable(false);
    // A theme without these icons still shows what the buttons do.
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    newChat_ = addAction(IconMap::icon(QStringLiteral("square.and.pencil")), QStringLiteral("New Chat"));
    newChat_->setToolTip(QStringLiteral("New Chat (Ctrl+N)"));
    settings_ = addAction(IconMap::icon(QStringLiteral("gearshape")), QStringLiteral("Settings"));
    settings_->setToolTip(QStringLiteral("Settings (Ctrl+,)"));
    connect(newChat_, &QAction::triggered, this, [&viewModel] { viewModel.openNewChat(); });
    connect(settings_, &QAction::triggered, this, [&state] { state.setShowSettings(true); });
    tintIcons();
}

void ToolbarView::changeEvent(QEvent* event) {
    QToolBar::changeEvent(event);
    // The icons are pixmaps with the text colour baked in, so a palette change needs them made
    // again.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange) {
        tintIcons();
    }
}

// Gives each action an icon in the current button text colour, sized by the toolbar's icon height
// and the device pixel ratio. A symbol that yields no pixmap leaves the action with the icon it
// had before.
void ToolbarView::tintIcons() {
    const int size = iconSize().height();
    const QColor ink = palette().color(QPalette::ButtonText);
    const qreal ratio = devicePixelRatioF();
    for (const auto& [action, symbol] : {std::pair{newChat_, QStringLiteral("square.and.pencil")},
                                         std::pair{settings_, QStringLiteral("gearshape")}}) {
        const QPixmap tinted = IconMap::tinted(symbol, size, ink, ratio);
        // Without the symbol in any theme the label alone still says what the button does.
        if (!tinted.isNull()) {
            action->setIcon(QIcon(tinted));
        }
    }
}

} // namespace tolva

#include "moc_sidebar_layout_view.cpp"
