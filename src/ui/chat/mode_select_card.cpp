/*
 * Offers the agent modes as rows in a card and reports the user's choice without applying it. A
 * click on a row is passed on as picked() with that row's mode, and the highlight stays where it
 * is until setCurrentMode() hands the new state to the rows. Each row then restyles itself, as it
 * also does when the theme changes, and paints its tinted background while selected. The footer
 * names the confirming key and is replaced through setReturnToSend().
 */
#include "ui/chat/mode_select_card.h"

#include "ui/chat/composer_card_chrome.h"
#include "ui/chat/message_row_button.h"
#include "ui/chat/message_row_glyph.h"
#include "ui/chat/message_row_style.h"
#include "ui/kit/scale_button_style.h"
#include "ui/kit/theme_manager.h"
#include "ui/kit/typography.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace tolva {

namespace {

// The order of the rows from top to bottom. Each entry's position is also its index in rows_,
// which holds three, so a further mode needs that array enlarged too.
constexpr AgentMode kModes[] = {AgentMode::plan, AgentMode::fullStack, AgentMode::spec};
constexpr int kRowRadius = 6;

} // namespace

// ---- ModeOptionRow ----

QColor ModeOptionRow::modeColor(AgentMode mode) {
    switch (mode) {
    case AgentMode::plan:
        return SystemColor::blue();
    case AgentMode::fullStack:
        return QColor(0x34, 0xC7, 0x59);
    case AgentMode::spec:
        return QColor(0x30, 0xB0, 0xC7);
    }
    // Reached for a value that matches no case. The switch has no default, which lets the compiler
    // warn about an enumerator left out.
    return SystemColor::blue();
}

QString ModeOptionRow::glyphFor(AgentMode mode) {
    switch (mode) {
    case AgentMode::plan:
        return QStringLiteral("\u2630");
    case AgentMode::fullStack:
        return QStringLiteral("\u2692");
    case AgentMode::spec:
        return QStringLiteral("\u2315");
    }
    return {};
}

ModeOptionRow::ModeOptionRow(ThemeManager& theme, AgentMode mode, bool isSelected, QWidget* parent)
    : QAbstractButton(parent), theme_(theme), mode_(mode), isSelected_(isSelected) {
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(AgentModes::accessibilityLabel(mode));
    setAccessibleDescription(AgentModes::description(mode));
    // Must come before restyle(), since setChecked() has no effect on a button that is not
    // checkable.
    setCheckable(true);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 6, 8, 6);
    row->setSpacing(8);

    symbol_ = MessageRowStyle::label(glyphFor(mode), MessageRowStyle::systemFont(13, QFont::DemiBold), this);
    symbol_->setProperty("symbol", AgentModes::iconName(mode));
    // One width for the symbol column, so the titles of all rows start at the same x however wide
    // each character is.
    symbol_->setFixedWidth(20);
    symbol_->setAlignment(Qt::AlignCenter);
    row->addWidget(symbol_, 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    title_ = MessageRowStyle::label(AgentModes::title(mode), Typography::captionSmallSemibold(), this);
    description_ =
        MessageRowStyle::label(AgentModes::description(mode), Typography::captionSmall(), this, true);
    texts->addWidget(title_);
    texts->addWidget(description_);
    // The texts take all spare width, which keeps the check mark at the right edge and gives the
    // description room to wrap.
    row->addLayout(texts, 1);

    checkmark_ = new MessageRowGlyph(QStringLiteral("checkmark"), 10, this);
    checkmark_->setBold(true);
    row->addWidget(checkmark_, 0, Qt::AlignVCenter);

    // The face is drawn by the row; its parts let clicks through to it.
    for (QWidget* part : {static_cast<QWidget*>(symbol_), static_cast<QWidget*>(title_),
                          static_cast<QWidget*>(description_), static_cast<QWidget*>(checkmark_)}) {
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    ScaleButtonStyle::apply(*this);
    connect(&theme_, &ThemeManager::changed, this, &ModeOptionRow::restyle);
    // Comes last because it uses every part created above.
    restyle();
}

void ModeOptionRow::setSelected(bool selected) {
    if (selected == isSelected_) {
        return;
    }
    // Stored before restyle(), which derives the colours, the check mark and the checked state
    // from it.
    isSelected_ = selected;
    restyle();
}

void ModeOptionRow::restyle() {
    const ThemePalette palette = theme_.palette();
    const QColor tint = modeColor(mode_);
    // The symbol is the one label that takes the mode's colour; title and description keep theirs
    // in both states.
    MessageRowStyle::setForeground(
        *symbol_, isSelected_ ? tint : MessageRowStyle::resolve(palette.textSecondary(), *this));
    MessageRowStyle::setForeground(*title_, MessageRowStyle::resolve(palette.textPrimary(), *this));
    MessageRowStyle::setForeground(*description_, MessageRowStyle::resolve(palette.textMuted(), *this));
    checkmark_->setColor(tint);
    // A hidden widget takes no room in the layout, so the texts of an unselected row extend over
    // the check mark's place.
    checkmark_->setVisible(isSelected_);
    // Screen readers hear the selected state as a checked button.
    setChecked(isSelected_);
    // The background depends on isSelected_ and the mode's colour rather than on a child, so the
    // row itself has to repaint.
    update();
}

QSize ModeOptionRow::sizeHint() const {
    return layout()->sizeHint();
}

QSize ModeOptionRow::minimumSizeHint() const {
    return layout()->minimumSize();
}

int ModeOptionRow::heightForWidth(int width) const {
    // A narrower row breaks the description into more lines and grows taller. The layout's answer
    // includes the margins of 6 above and below.
    return layout()->totalHeightForWidth(width);
}

void ModeOptionRow::paintEvent(QPaintEvent*) {
    // An unselected row has no face of its own, so what lies behind it shows through.
    if (!isSelected_) {
        return;
    }
    QPainter painter(this);
    QColor fill = modeColor(mode_);
    fill.setAlphaF(0.12F);
    QColor stroke = modeColor(mode_);
    stroke.setAlphaF(0.5F);
    MessageRowStyle::paintRoundedRect(painter, rect(), kRowRadius, fill, stroke);
}

// ---- ModeSelectCard ----

QString ModeSelectCard::footerText(bool returnToSend) {
    return QStringLiteral("Switch anytime \u2014 \u21E7\u21E5 cycles modes, %1 confirms")
        .arg(returnToSend ? QStringLiteral("\u23CE") : QStringLiteral("Ctrl+\u23CE"));
}

void ModeSelectCard::setReturnToSend(bool returnToSend) {
    footer_->setText(footerText(returnToSend));
}

QString ModeSelectCard::footer() const {
    return footer_->text();
}

ModeSelectCard::ModeSelectCard(ThemeManager& theme, AgentMode currentMode, QWidget* parent)
    : QWidget(parent), theme_(theme), currentMode_(currentMode) {
    const ThemePalette palette = theme.palette();
    QVBoxLayout* column = ComposerCardChrome::column(*this);

    QHBoxLayout* header = ComposerCardChrome::headerRow();
    // Drawn from the icon map: no font the desktop is sure to have holds a glyph for it.
    auto* icon = new MessageRowGlyph(QStringLiteral("square.on.square.intersection.dashed"), 13, this);
    icon->setBold(true);
    icon->setColor(MessageRowStyle::resolve(palette.effectiveAccent(), *this));
    header->addWidget(icon);
    // The label may wrap, so the long question breaks into lines in a narrow card instead of
    // forcing it wider.
    QLabel* title = MessageRowStyle::label(kTitle, Typography::captionSmallSemibold(), this, true);
    MessageRowStyle::setForeground(*title, MessageRowStyle::resolve(palette.textPrimary(), *this));
    header->addWidget(title, 1);
    MessageRowButton* close = ComposerCardChrome::closeButton(theme, this);
    close_ = close;
    header->addWidget(close);
    column->addLayout(header);
    column->addWidget(ComposerCardChrome::rule(theme, this));

    auto* options = new QVBoxLayout;
    options->setContentsMargins(10, 8, 10, 8);
    options->setSpacing(4);
    for (std::size_t i = 0; i < std::size(kModes); ++i) {
        const AgentMode mode = kModes[i];
        // At most one row starts out selected, because the modes in kModes differ.
        auto* row = new ModeOptionRow(theme, mode, mode == currentMode_, this);
        // The mode is captured by value, as the loop variable is gone when the click comes. The
        // signal is sent for the selected row too, so choosing the current mode again is reported
        // as well.
        connect(row, &QAbstractButton::clicked, this, [this, mode] { Q_EMIT picked(mode); });
        rows_[i] = row;
        options->addWidget(row);
    }
    column->addLayout(options);
    column->addWidget(ComposerCardChrome::rule(theme, this));

    // Starts with the Ctrl+Return wording, which stands until setReturnToSend(true) is called.
    footer_ = MessageRowStyle::label(footerText(false), Typography::micro(), this);
    footer_->setContentsMargins(10, 6, 10, 6);
    MessageRowStyle::setForeground(*footer_, MessageRowStyle::resolve(palette.textMuted(), *this));
    column->addWidget(footer_);

    connect(close, &QAbstractButton::clicked, this, &ModeSelectCard::cancelled);
}

void ModeSelectCard::setCurrentMode(AgentMode mode) {
    currentMode_ = mode;
    for (ModeOptionRow* row : rows_) {
        // Rows whose state does not change return early, so moving the highlight restyles just the
        // old row and the new one. No picked() is sent from here, so the owner can call this in
        // answer to that signal without a loop.
        row->setSelected(row->mode() == mode);
    }
}

ModeOptionRow* ModeSelectCard::row(AgentMode mode) const {
    for (ModeOptionRow* row : rows_) {
        if (row->mode() == mode) {
            return row;
        }
    }
    // A mode without a row gives null, so callers must check when the mode may be outside kModes.
    return nullptr;
}

void ModeSelectCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    ComposerCardChrome::paint(painter, *this, theme_);
}

} // namespace tolva

#include "moc_mode_select_card.cpp"
