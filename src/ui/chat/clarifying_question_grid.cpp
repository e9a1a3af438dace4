/*
 * Lays out the options of a parsed question as a grid of clickable cards and reports the one the
 * user picks. The grid builds its buttons once, in its constructor, from the question it takes
 * over, and turns a click on a button into optionSelected carrying that button's option. Each
 * button assembles a lettered badge beside a label and an optional description, then takes its
 * colours from the theme. Colours are resolved again after a theme change or a palette change,
 * while texts and layout stay as built.
 */
#include "ui/chat/clarifying_question_grid.h"

#include "ui/chat/message_row_style.h"
#include "ui/kit/scale_button_style.h"
#include "ui/kit/theme_manager.h"
#include "ui/kit/typography.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace tolva {

namespace {

constexpr int kSpacing = 8;
constexpr int kButtonPadding = 10;
constexpr int kBadgeSide = 26;

// The badge draws its own rounded background behind the letter.
class LetterBadge final : public QLabel {
public:
    using QLabel::QLabel;
    // Filled in by restyle(), which the button's constructor runs before the badge can first be
    // painted.
    QColor background;

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        MessageRowStyle::paintRoundedRect(painter, rect(), 6, background);
        // QLabel::paintEvent opens its own painter on this widget, and Qt allows one active
        // painter per device, so this one must end first. The letter then lands on top of the
        // fill.
        painter.end();
        QLabel::paintEvent(event);
    }
};

} // namespace

QuestionOptionGrid::QuestionOptionGrid(ThemeManager& theme, ParsedQuestion question, QWidget* parent,
                                       Clock& clock)
    : QWidget(parent), theme_(theme), question_(std::move(question)) {
    setObjectName(QStringLiteral("QuestionOptionGrid"));
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(kSpacing);
    grid->setVerticalSpacing(kSpacing);
    const int columns = columnCount();
    for (int column = 0; column < columns; ++column) {
        grid->setColumnStretch(column, 1);
        grid->setColumnMinimumWidth(column, 10);
    }
    for (qsizetype i = 0; i < question_.options.size(); ++i) {
        auto* button = new QuestionOptionButton(theme_, question_.options[i], this);
        ScaleButtonStyle::apply(*button, clock);
        // Fills row by row: with five options in two columns, index 3 goes to row 1, column 1, and
        // index 4 to row 2, column 0. Top alignment keeps a short card at its own height beside a
        // taller neighbour.
        grid->addWidget(button, static_cast<int>(i / columns), static_cast<int>(i % columns), Qt::AlignTop);
        connect(button, &QAbstractButton::clicked, this,
                [this, button] { Q_EMIT optionSelected(button->option()); });
        buttons_.append(button);
    }
}

// One or two options stack in a single column; three or more use two. The result is never zero,
// even without options, so the constructor can divide by it.
int QuestionOptionGrid::columnCount() const {
    return question_.options.size() < 3 ? 1 : 2;
}

QuestionOptionButton::QuestionOptionButton(ThemeManager& theme, const QuestionOption& option, QWidget* parent)
    : MessageRowButton(parent), theme_(theme), option_(option) {
    setAccessibleName(option_.label);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row()->setContentsMargins(kButtonPadding, kButtonPadding, kButtonPadding, kButtonPadding);
    row()->setSpacing(8);

    auto* badge = new LetterBadge(this);
    badge->setTextFormat(Qt::PlainText);
    badge->setText(option_.letter);
    badge->setFont(MessageRowStyle::systemFont(13, QFont::Bold));
    badge->setAlignment(Qt::AlignCenter);
    badge->setFixedSize(kBadgeSide, kBadgeSide);
    badge_ = badge;
    addPart(badge_, 0, Qt::AlignTop);

    auto* texts = new QWidget(this);
    auto* column = new QVBoxLayout(texts);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(1);
    label_ = MessageRowStyle::label(option_.label, Typography::bodySmallSemibold(), texts, true);
    MessageRowStyle::setMaximumLines(*label_, 2);
    column->addWidget(label_);
    if (!option_.description.isEmpty()) {
        description_ = MessageRowStyle::label(option_.description, Typography::micro(), texts, true);
        MessageRowStyle::setMaximumLines(*description_, 3);
        column->addWidget(description_);
    }
    addPart(texts, 1, Qt::AlignTop);

    // Must follow the creation of the badge and label, which restyle() dereferences unchecked.
    restyle();
    connect(&theme_, &ThemeManager::changed, this, &QuestionOptionButton::restyle);
}

void QuestionOptionButton::changeEvent(QEvent* event) {
    MessageRowButton::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        restyle();
    }
}

void QuestionOptionButton::restyle() {
    const ThemePalette palette = theme_.palette();
    MessageRowStyle::setForeground(*badge_, MessageRowStyle::resolve(palette.effectiveAccent(), *this));
    // The cast holds because the constructor stores a LetterBadge in badge_.
    static_cast<LetterBadge*>(badge_)->background =
        MessageRowStyle::resolve(palette.effectiveAccent().opacity(0.12F), *this);
    MessageRowStyle::setForeground(*label_, MessageRowStyle::resolve(palette.textPrimary(), *this));
    if (description_) {
        MessageRowStyle::setForeground(*description_, MessageRowStyle::resolve(palette.textMuted(), *this));
    }
    setBackground(MessageRowStyle::resolve(palette.bgCard(), *this), 10,
                  MessageRowStyle::resolve(palette.borderCrisp().opacity(0.5F), *this));
}

} // namespace tolva

#include "moc_clarifying_question_grid.cpp"
