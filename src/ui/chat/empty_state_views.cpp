#include "ui/chat/empty_state_views.h"

#include "engine/chat_commands.h"
#include "engine/conversation_list.h"
#include "ui/chat/message_row_button.h"
#include "ui/chat/message_row_glyph.h"
#include "ui/chat/message_row_style.h"
#include "ui/kit/color.h"
#include "ui/kit/frowny_face_logo.h"
#include "ui/kit/theme_manager.h"
#include "ui/kit/typography.h"

#include <QGraphicsDropShadowEffect>
#include <QKeySequence>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tolva {

namespace {

constexpr int kEdgeSpace = 80;

// The New Chat capsule, filled with the accent's diagonal gradient.
class NewChatButton final : public MessageRowButton {
public:
    NewChatButton(ThemeManager& theme, QWidget* parent)
        : MessageRowButton(QStringLiteral("square.and.pencil"), Typography::bodySmallSemibold().pixelSize(),
                           QStringLiteral("New Chat"), Typography::bodySmallSemibold(), 6, parent),
          theme_(theme) {
        row()->setContentsMargins(14, 10, 14, 10);
        setContentColor(Qt::white);
        setAccessibleName(QStringLiteral("New chat"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const ThemePalette palette = theme_.palette();
        QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
        gradient.setColorAt(0, theme_.resolve(palette.effectiveAccent()));
        gradient.setColorAt(1, theme_.resolve(palette.effectiveAccentDarkVariant()));
        QPainterPath capsule;
        capsule.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        painter.fillPath(capsule, gradient);
    }

private:
    ThemeManager& theme_;
};

// The shared frame: a scroll area over bgDark whose page holds `content`
// between two spaces of at least kEdgeSpace.
QWidget* framed(ThemeManager& theme, QWidget* content, QWidget* parent) {
    auto* scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* page = new QWidget;
    page->setAutoFillBackground(true);
    followTheme(theme, page, [page, &theme] {
        QPalette background = page->palette();
        background.setColor(QPalette::Window, theme.resolve(theme.palette().bgDark()));
        page->setPalette(background);
    });
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addSpacing(kEdgeSpace);
    column->addStretch(1);
    // Full width, so that a long headline wraps instead of being clipped; the
    // content centres its own items.
    column->addWidget(content);
    column->addStretch(1);
    column->addSpacing(kEdgeSpace);
    scroll->setWidget(page);
    return scroll;
}

QLabel* centred(const QString& text, const QFont& font, ThemeManager& theme, ThemeColor color,
                QWidget* parent) {
    QLabel* label = MessageRowStyle::label(text, font, parent, true);
    label->setAlignment(Qt::AlignHCenter);
    followTheme(theme, label,
                [label, &theme, color] { MessageRowStyle::setForeground(*label, theme.resolve(color)); });
    return label;
}

} // namespace

NoSelectionEmptyState::NoSelectionEmptyState(ChatCommands& viewModel, ThemeManager& theme, QWidget* parent)
    : QWidget(parent), viewModel_(viewModel) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(28);
    symbol_ = MessageRowStyle::label(QString(), Typography::emptyStateIcon(), this);
    symbol_->setAlignment(Qt::AlignHCenter);
    followTheme(theme, symbol_, [this, &theme] {
        MessageRowStyle::setForeground(*symbol_, theme.resolve(theme.palette().effectiveAccent()));
    });
    stack->addWidget(symbol_, 0, Qt::AlignHCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(6);
    headline_ = centred(QString(), Typography::displayMedium(), theme, Color::textPrimary(), this);
    texts->addWidget(headline_);
    texts->addWidget(centred(kHint, Typography::body(), theme, Color::textSecondary(), this));
    stack->addLayout(texts);

    // Ctrl+N belongs to the window's shortcuts; a second binding here would make it ambiguous.
    auto* button = new NewChatButton(theme, this);
    newChat_ = button;
    stack->addWidget(button, 0, Qt::AlignHCenter);

    connect(button, &QAbstractButton::clicked, this, [this] { viewModel_.createNewConversation(); });
    connect(&viewModel_, &ChatCommands::conversationsChanged, this, &NoSelectionEmptyState::follow);
    follow();
}

void NoSelectionEmptyState::follow() {
    const bool hasConversations = !viewModel_.conversations().isEmpty();
    const QString symbol = hasConversations ? QStringLiteral("bubble.left.and.bubble.right")
                                            : QStringLiteral("square.and.pencil");
    symbol_->setProperty("symbol", symbol);
    // A glyph the installed fonts draw; a pictograph would show as an empty box.
    symbol_->setText(MessageRowGlyph::glyphFor(symbol));
    headline_->setText(hasConversations ? kHeadlineWithConversations : kHeadlineWithout);
}

namespace EmptyStateViews {

QWidget* noSelectionEmptyState(ChatCommands& viewModel, ThemeManager& theme, QWidget* parent) {
    return framed(theme, new NoSelectionEmptyState(viewModel, theme, nullptr), parent);
}

QWidget* emptyStateView(ThemeManager& theme, QWidget* parent) {
    auto* content = new QWidget;
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(20);
    auto* logo = new FrownyFaceLogo(theme, 56);
    logo->setObjectName(QStringLiteral("emptyStateLogo"));
    auto* floating = new FloatingAnimation(logo, content);
    // The accent glow sits on the bobbing frame, not on the logo: it moves with
    // the face, it is not clipped to the frame, and it adds to the logo's own
    // softer shadow as a second layer rather than replacing it.
    auto* shadow = new QGraphicsDropShadowEffect(floating);
    followTheme(theme, shadow, [shadow, &theme] {
        shadow->setColor(theme.resolve(theme.palette().effectiveAccent().opacity(0.3F)));
    });
    shadow->setBlurRadius(20);
    shadow->setOffset(0, 8);
    floating->setGraphicsEffect(shadow);
    stack->addWidget(floating, 0, Qt::AlignHCenter);
    QLabel* question = centred(kQuestion, Typography::displayMedium(), theme, Color::textPrimary(), content);
    question->setObjectName(QStringLiteral("emptyStateQuestion"));
    stack->addWidget(question);
    return framed(theme, content, parent);
}

} // namespace EmptyStateViews

} // namespace tolva

#include "moc_empty_state_views.cpp"
