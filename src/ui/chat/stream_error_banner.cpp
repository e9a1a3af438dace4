#include "ui/chat/stream_error_banner.h"

#include "engine/chat_commands.h"
#include "ui/chat/markdown_text_view.h"
#include "ui/chat/message_row_button.h"
#include "ui/chat/message_row_glyph.h"
#include "ui/chat/message_row_style.h"
#include "ui/kit/frowny_face_logo.h"
#include "ui/kit/scale_button_style.h"
#include "ui/kit/theme_manager.h"
#include "ui/kit/typography.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>

namespace tolva {

namespace {

// The banner's orange box, inset from the row's edges.
class InterruptionBox final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QColor fill = SystemColor::orange();
        fill.setAlphaF(0.06F);
        QColor stroke = SystemColor::orange();
        stroke.setAlphaF(0.2F);
        MessageRowStyle::paintRoundedRect(painter, rect(), 8, fill, stroke);
    }
};

// The error text's box, behind a selectable label.
class DetailsLabel final : public QLabel {
public:
    DetailsLabel(ThemeManager& theme, QWidget* parent) : QLabel(parent), theme_(theme) {}

protected:
    void paintEvent(QPaintEvent* event) override {
        {
            QPainter painter(this);
            MessageRowStyle::paintRoundedRect(
                painter, rect(), 4,
                MessageRowStyle::resolve(theme_.palette().bgElevated().opacity(0.5F), *this));
        }
        QLabel::paintEvent(event);
    }

private:
    ThemeManager& theme_;
};

} // namespace

StreamErrorView::StreamErrorView(ThemeManager& theme, const QString& error,
                                 const std::optional<QString>& partialContent, QWidget* parent, Clock& clock)
    : QWidget(parent), error_(error) {
    const ThemePalette palette = theme.palette();
    const QColor muted = MessageRowStyle::resolve(palette.textMuted(), *this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(6);

    if (partialContent && !partialContent->isEmpty()) {
        auto* logo = new FrownyFaceLogo(theme, 24, {.mood = LogoMood::error}, this);
        // The logo's clear margin holds its shadow; it stands in for the edge
        // and the gap, so the face and the text keep their places.
        const int clear = std::min(logo->overflowMargin(), 6);
        auto* section = new QVBoxLayout;
        section->setContentsMargins(16 - clear, 6, 16, 6);
        section->setSpacing(4);
        auto* header = new QHBoxLayout;
        header->setSpacing(6 - clear);
        header->addWidget(logo);
        QLabel* title = MessageRowStyle::label(kPartialHeader, Typography::captionSmallSemibold(), this);
        MessageRowStyle::setForeground(*title, muted);
        header->addWidget(title);
        header->addStretch(1);
        section->addLayout(header);
        // No code-block tap action: the partial answer is for reading and copying.
        partialView_ = new MarkdownTextView(*partialContent, BlockViewContext{.theme = &theme}, this, clock);
        partialView_->setContentsMargins(36 + clear, 0, 0, 0);
        section->addWidget(partialView_);
        outer->addLayout(section);
    }

    auto* boxRow = new QHBoxLayout;
    boxRow->setContentsMargins(16, 0, 16, 0);
    auto* box = new InterruptionBox(this);
    boxRow->addWidget(box);
    outer->addLayout(boxRow);

    auto* banner = new QHBoxLayout(box);
    banner->setContentsMargins(12, 12, 12, 12);
    banner->setSpacing(12);
    auto* warning = new MessageRowGlyph(QStringLiteral("exclamationmark.triangle.fill"), 14, box);
    warning->setColor(SystemColor::orange());
    banner->addWidget(warning, 0, Qt::AlignTop);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    title_ = MessageRowStyle::label(kTitle, Typography::captionSmallSemibold(), box);
    MessageRowStyle::setForeground(*title_, MessageRowStyle::resolve(palette.textPrimary(), *this));
    texts->addWidget(title_);

    auto* toggle =
        new MessageRowButton(QStringLiteral("chevron.right"), 8, kShowDetails, Typography::micro(), 3, box);
    toggle->glyph()->setBold(true);
    toggle->setContentColor(muted);
    toggle_ = toggle;
    texts->addWidget(toggle, 0, Qt::AlignLeft);

    details_ = new DetailsLabel(theme, box);
    details_->setTextFormat(Qt::PlainText);
    details_->setText(error_);
    details_->setFont(Typography::codeMicro());
    details_->setWordWrap(true);
    details_->setMargin(8);
    details_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    MessageRowStyle::setForeground(*details_, MessageRowStyle::resolve(palette.textSecondary(), *this));
    details_->setVisible(false);
    texts->addWidget(details_);

    auto* actions = new QHBoxLayout;
    actions->setContentsMargins(0, 4, 0, 0);
    actions->setSpacing(10);
    auto* retry = new MessageRowButton(QStringLiteral("arrow.clockwise"), 10, QStringLiteral("Retry"),
                                       Typography::captionSmallSemibold(), 3, box);
    retry->setContentColor(Qt::white);
    retry->setBackground(MessageRowStyle::resolve(palette.effectiveAccent(), *this),
                         MessageRowButton::kCapsule);
    retry->row()->setContentsMargins(12, 6, 12, 6);
    ScaleButtonStyle::apply(*retry, clock);
    retry_ = retry;
    auto* dismiss = new MessageRowButton(QString(), 0, QStringLiteral("Dismiss"),
                                         Typography::captionSmallMedium(), 0, box);
    dismiss->setContentColor(muted);
    dismiss_ = dismiss;
    actions->addWidget(retry);
    actions->addWidget(dismiss);
    actions->addStretch(1);
    texts->addLayout(actions);
    banner->addLayout(texts, 1);

    connect(toggle, &QAbstractButton::clicked, this, [this] { setExpanded(!isExpanded_); });
    connect(retry, &QAbstractButton::clicked, this, &StreamErrorView::retryRequested);
    connect(dismiss, &QAbstractButton::clicked, this, &StreamErrorView::dismissRequested);
}

void StreamErrorView::setExpanded(bool expanded) {
    if (expanded == isExpanded_) {
        return;
    }
    isExpanded_ = expanded;
    auto* toggle = static_cast<MessageRowButton*>(toggle_);
    toggle->setSymbol(expanded ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"));
    toggle->setLabelText(expanded ? kHideDetails : kShowDetails);
    details_->setVisible(expanded);
}

QString StreamErrorView::announcement() const {
    return title_->text() + QStringLiteral(": ") + error_;
}

void StreamErrorView::setTitle(const QString& title) {
    title_->setText(title.isEmpty() ? kTitle : title);
}

QString StreamErrorView::title() const {
    return title_->text();
}

void StreamErrorView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Qt 6.4 has no announcement request; an alert on the row carries the text.
    setAccessibleDescription(announcement());
    QAccessibleEvent alert(this, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
    Q_EMIT announced(announcement());
}

namespace StreamErrorActions {

namespace {
void clear(ChatCommands& viewModel) {
    viewModel.setStreamErrorMessage(std::nullopt);
    viewModel.setStreamErrorPartialContent(std::nullopt);
    viewModel.setErrorMessage(std::nullopt);
}
} // namespace

void retry(ChatCommands& viewModel) {
    clear(viewModel);
    viewModel.retryLastMessage();
}

void dismiss(ChatCommands& viewModel) {
    clear(viewModel);
}

} // namespace StreamErrorActions

} // namespace tolva

#include "moc_stream_error_banner.cpp"
