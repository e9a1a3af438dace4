/*
 * Shows the view model's error message in a bar with two buttons, and keeps no copy of the error
 * state beyond the label's text. The buttons act on the view model alone; its two change signals
 * lead to follow(), which reads both messages again and decides on text and visibility.
 */
#include "ui/chat/error_banner.h"

#include "engine/chat_commands.h"
#include "ui/chat/message_row_button.h"
#include "ui/chat/message_row_glyph.h"
#include "ui/chat/message_row_style.h"
#include "ui/kit/color.h"
#include "ui/kit/theme_manager.h"
#include "ui/kit/typography.h"

#include <QHBoxLayout>
#include <QLabel>

namespace tolva {

ErrorBanner::ErrorBanner(ChatCommands& viewModel, ThemeManager& theme, QWidget* parent)
    : QWidget(parent), viewModel_(viewModel) {
    const ThemePalette palette = theme.palette();
    const QColor accent = MessageRowStyle::resolve(palette.effectiveAccent(), *this);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(10);

    auto* warning = new MessageRowGlyph(QStringLiteral("exclamationmark.triangle.fill"),
                                        Typography::bodySmall().pixelSize(), this);
    // The local palette hides QWidget::palette() in this constructor, hence the explicit this->.
    warning->setColor(Color::accentOrange().resolved(this->palette()));
    row->addWidget(warning, 0, Qt::AlignVCenter);

    message_ = MessageRowStyle::label(QString(), Typography::bodySmall(), this, true);
    MessageRowStyle::setMaximumLines(*message_, 2);
    MessageRowStyle::setForeground(*message_, Color::textPrimary().resolved(this->palette()));
    // The text gives way to the buttons, never the other way round.
    message_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(message_, 1, Qt::AlignVCenter);

    auto* retry = MessageRowButton::bannerAction(QStringLiteral("arrow.clockwise"), QStringLiteral("Retry"),
                                                 accent, this);
    retry->setAccessibleName(QStringLiteral("Retry last message"));
    retry_ = retry;
    row->addWidget(retry, 0, Qt::AlignVCenter);

    auto* dismiss = MessageRowButton::bannerClose(Color::textSecondary().resolved(this->palette()), this);
    dismiss->setAccessibleName(QStringLiteral("Dismiss error"));
    dismiss_ = dismiss;
    row->addWidget(dismiss, 0, Qt::AlignVCenter);

    connect(retry, &QAbstractButton::clicked, this, [this] { viewModel_.retryLastMessage(); });
    // The click clears the message and does not hide the bar; that is left to follow().
    connect(dismiss, &QAbstractButton::clicked, this, [this] { viewModel_.setErrorMessage(std::nullopt); });
    connect(&viewModel_, &ChatCommands::errorMessageChanged, this, &ErrorBanner::follow);
    // Visibility depends on both messages, so a change of either one has to run follow().
    connect(&viewModel_, &ChatCommands::streamErrorMessageChanged, this, &ErrorBanner::follow);
    // Sets the first state for a message that was there before the connections; message_ must
    // exist by now.
    follow();
}

void ErrorBanner::follow() {
    // With "Timed out" as the error and no stream error the bar shows; once the stream error is
    // "Timed out" too, it hides. The text is set in both cases, and is empty when there is no
    // message.
    const std::optional<QString>& message = viewModel_.errorMessage();
    message_->setText(message.value_or(QString()));
    // A failed stream has its own banner in the transcript: one failure, one banner.
    setVisible(message.has_value() && message != viewModel_.streamErrorMessage());
}

void ErrorBanner::paintEvent(QPaintEvent*) {
    MessageRowStyle::paintBanner(*this, Color::accentOrange().resolved(palette()));
}

} // namespace tolva

#include "moc_error_banner.cpp"
