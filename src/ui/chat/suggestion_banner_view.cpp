/*
 * Shows one suggestion at a time as a banner and reports which button answered it. The constructor
 * builds the row once and leaves it hidden; present() fills it in and shows it, and answer()
 * empties shown_, hides the banner and emits accepted or dismissed with the suggestion's id.
 */
#include "ui/chat/suggestion_banner_view.h"

#include "ui/chat/message_row_button.h"
#include "ui/chat/message_row_glyph.h"
#include "ui/chat/message_row_style.h"
#include "ui/kit/color.h"
#include "ui/kit/theme_manager.h"
#include "ui/kit/typography.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace tolva {

SuggestionBannerView::SuggestionBannerView(ThemeManager& theme, QWidget* parent)
    : QWidget(parent), theme_(theme) {
    setObjectName(QStringLiteral("SuggestionBanner"));
    const QColor accent = MessageRowStyle::resolve(theme.palette().effectiveAccent(), *this);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(10);

    icon_ = new MessageRowGlyph(QStringLiteral("lightbulb.fill"), Typography::bodySmall().pixelSize(), this);
    icon_->setColor(accent);
    row->addWidget(icon_, 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    title_ = MessageRowStyle::label(QString(), Typography::bodySmallSemibold(), this);
    MessageRowStyle::setForeground(*title_, Color::textPrimary().resolved(palette()));
    // Ignored width keeps a long title from widening the banner: the text column takes what the
    // icon and buttons leave, through its stretch of 1.
    title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(title_);
    detail_ = MessageRowStyle::label(QString(), Typography::captionSmall(), this, true);
    MessageRowStyle::setMaximumLines(*detail_, 2);
    MessageRowStyle::setForeground(*detail_, Color::textSecondary().resolved(palette()));
    detail_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(detail_);
    row->addLayout(texts, 1);

    auto* accept =
        MessageRowButton::bannerAction(QStringLiteral("checkmark"), QStringLiteral("Accept"), accent, this);
    accept->setToolTip(QStringLiteral("Put the suggestion's request in the message field"));
    accept_ = accept;
    row->addWidget(accept, 0, Qt::AlignVCenter);

    auto* dismiss = MessageRowButton::bannerClose(Color::textSecondary().resolved(palette()), this);
    dismiss->setAccessibleName(QStringLiteral("Dismiss suggestion"));
    dismiss->setToolTip(QStringLiteral("Dismiss"));
    dismiss_ = dismiss;
    row->addWidget(dismiss, 0, Qt::AlignVCenter);

    connect(accept, &QAbstractButton::clicked, this, [this] { answer(true); });
    connect(dismiss, &QAbstractButton::clicked, this, [this] { answer(false); });
    // Hidden explicitly, so that showing the parent does not bring up an empty banner; only
    // present() shows it.
    hide();
}

void SuggestionBannerView::present(const Suggestion& suggestion) {
    shown_ = suggestion;
    icon_->setSymbol(suggestion.icon.isEmpty() ? QStringLiteral("lightbulb.fill") : suggestion.icon);
    title_->setText(suggestion.title);
    detail_->setText(suggestion.detail);
    // Without a reason the label leaves the layout, and the title is centred alone beside the
    // icon.
    detail_->setVisible(!suggestion.detail.isEmpty());
    show();
}

void SuggestionBannerView::answer(bool accepted) {
    // The id is moved out and shown_ emptied before any signal goes out. A slot may therefore call
    // present() for the next suggestion: it is neither cleared nor hidden afterwards, and the id
    // passed on stays valid.
    const QString id = std::exchange(shown_, {}).id;
    hide();
    if (accepted) {
        // The parameter hides the signal of the same name, hence the explicit this.
        Q_EMIT this->accepted(id);
    } else {
        Q_EMIT dismissed(id);
    }
}

void SuggestionBannerView::paintEvent(QPaintEvent*) {
    MessageRowStyle::paintBanner(*this, MessageRowStyle::resolve(theme_.palette().effectiveAccent(), *this));
}

} // namespace tolva

#include "moc_suggestion_banner_view.cpp"
