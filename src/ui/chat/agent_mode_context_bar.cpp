/*
 * Draws a card with three one-line inputs and turns what is typed into prefixed text lines for its
 * owner. One table supplies the label, placeholder and prefix of each input. Its index is shared
 * by the field array, the label array and the header's accessors, so the order of its entries
 * matters. The constructor builds the widgets, wires the buttons to signals and then colours
 * everything through restyle(), which runs again on each theme change. The inputs themselves hold
 * the text; it is read from them when the context is built.
 */
#include "ui/chat/agent_mode_context_bar.h"

#include "core/agent_mode.h"
#include "ui/chat/composer_card_chrome.h"
#include "ui/chat/message_row_button.h"
#include "ui/chat/message_row_glyph.h"
#include "ui/chat/message_row_style.h"
#include "ui/kit/scale_button_style.h"
#include "ui/kit/theme_manager.h"
#include "ui/kit/typography.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

namespace tolva {

namespace {

// The label is shown above the input and also serves as its accessible name. The prefix goes into
// the built text and may be spelled differently, as "Libraries / Patterns" and
// "Libraries/Patterns: " are.
struct ContextField {
    QString label;
    QString placeholder;
    QString prefix;
};

// Entry i belongs to fields_[i] and fieldLabels_[i]. Reordering the entries would make
// platformField() and its siblings return the wrong input, and a change in their number needs the
// same change in the header's arrays.
const std::array<ContextField, 3>& contextFields() {
    static const std::array<ContextField, 3> fields{{
        {QStringLiteral("Platform"), QStringLiteral("Linux, iOS, web, CLI\u2026"),
         QStringLiteral("Platform: ")},
        {QStringLiteral("Constraints"), QStringLiteral("Performance, compatibility, no dependencies\u2026"),
         QStringLiteral("Constraints: ")},
        {QStringLiteral("Libraries / Patterns"), QStringLiteral("SwiftUI, async/await, MVVM\u2026"),
         QStringLiteral("Libraries/Patterns: ")},
    }};
    return fields;
}

// Only spaces and tabs: a line break the user put in a value is part of it.
QStringView trimBlanks(QStringView text) {
    const auto isBlank = [](QChar c) { return c == u' ' || c == u'\t'; };
    // The two ends close in on each other: " web app " gives "web app", with the inner blank kept.
    // In text made of blanks alone, start reaches end and the result is empty. The result is a
    // view into the caller's text, which must outlive it.
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isBlank(text[start])) {
        ++start;
    }
    while (end > start && isBlank(text[end - 1])) {
        --end;
    }
    return text.sliced(start, end - start);
}

// A single-line field on a rounded input background. Return is kept from the
// card's parents: in a dialog it would press the default button.
class ContextLineEdit final : public QLineEdit {
public:
    ContextLineEdit(const ThemeManager& theme, QWidget* parent) : QLineEdit(parent), theme_(theme) {
        setFrame(false);
        setTextMargins(8, 6, 8, 6);
        setFont(Typography::bodySmall());
        // The rounded background is drawn here; the style's square one stays clear.
        QPalette colors = palette();
        colors.setColor(QPalette::Base, Qt::transparent);
        setPalette(colors);
    }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        // The base class does not see these keys, so pressing them emits no returnPressed()
        // either.
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            event->accept();
            return;
        }
        QLineEdit::keyPressEvent(event);
    }

    void paintEvent(QPaintEvent* event) override {
        {
            // The inner scope ends this painter before the base class opens its own; Qt allows one
            // active painter on a widget at a time.
            QPainter painter(this);
            MessageRowStyle::paintRoundedRect(painter, rect(), 6,
                                              MessageRowStyle::resolve(theme_.palette().bgInput(), *this));
        }
        QLineEdit::paintEvent(event);
    }

private:
    const ThemeManager& theme_;
};

} // namespace

SpecContextBar::SpecContextBar(ThemeManager& theme, QWidget* parent) : QWidget(parent), theme_(theme) {
    QVBoxLayout* column = ComposerCardChrome::column(*this);

    QHBoxLayout* header = ComposerCardChrome::headerRow();
    icon_ = new MessageRowGlyph(AgentModes::iconName(AgentMode::spec), 13, this);
    icon_->setBold(true);
    header->addWidget(icon_);
    title_ = MessageRowStyle::label(kTitle, Typography::captionSmallSemibold(), this);
    header->addWidget(title_);
    subtitle_ = MessageRowStyle::label(kSubtitle, Typography::captionSmall(), this);
    header->addWidget(subtitle_);
    header->addStretch(1);
    close_ = ComposerCardChrome::closeButton(theme, this);
    header->addWidget(close_);
    column->addLayout(header);
    column->addWidget(ComposerCardChrome::rule(theme, this));

    auto* fields = new QVBoxLayout;
    fields->setContentsMargins(10, 8, 10, 8);
    fields->setSpacing(8);
    for (std::size_t i = 0; i < contextFields().size(); ++i) {
        const ContextField& field = contextFields()[i];
        auto* group = new QVBoxLayout;
        group->setSpacing(3);
        // Upper case is for the drawn label only; the accessible name below keeps the table's
        // spelling.
        fieldLabels_[i] = MessageRowStyle::label(field.label.toUpper(), Typography::micro(), this);
        group->addWidget(fieldLabels_[i]);
        auto* edit = new ContextLineEdit(theme, this);
        edit->setPlaceholderText(field.placeholder);
        edit->setAccessibleName(field.label);
        fieldLabels_[i]->setBuddy(edit);
        fields_[i] = edit;
        group->addWidget(edit);
        fields->addLayout(group);
    }
    column->addLayout(fields);
    column->addWidget(ComposerCardChrome::rule(theme, this));

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(10, 8, 10, 8);
    footer->setSpacing(8);
    footer->addStretch(1);
    skip_ =
        new MessageRowButton(QString(), 0, QStringLiteral("Skip"), Typography::captionSmallMedium(), 0, this);
    footer->addWidget(skip_);
    continue_ = new MessageRowButton(QString(), 0, QStringLiteral("Continue"),
                                     Typography::captionSmallSemibold(), 4, this);
    arrow_ = new MessageRowGlyph(QStringLiteral("arrow.right"), 10, continue_);
    arrow_->setBold(true);
    continue_->addPart(arrow_, 0, Qt::AlignVCenter);
    continue_->row()->setContentsMargins(10, 6, 10, 6);
    footer->addWidget(continue_);
    for (MessageRowButton* button : {skip_, continue_}) {
        ScaleButtonStyle::apply(*button);
    }
    column->addLayout(footer);

    // The text is built at the click and may be empty: Continue with blank fields still emits
    // continued(), not skipped().
    connect(continue_, &QAbstractButton::clicked, this, [this] { Q_EMIT continued(buildContext()); });
    connect(skip_, &QAbstractButton::clicked, this, &SpecContextBar::skipped);
    connect(close_, &QAbstractButton::clicked, this, [this] {
        // Closing discards what was typed, whatever the owner does with the card next.
        reset();
        Q_EMIT cancelled();
    });
    connect(&theme_, &ThemeManager::changed, this, &SpecContextBar::restyle);
    // Has to come after the widgets are built, since restyle() dereferences the members set above.
    restyle();
}

QString SpecContextBar::buildContext() const {
    QStringList lines;
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        // Kept in a named string because trimBlanks() returns a view into it; toString() below
        // copies the trimmed part out.
        const QString text = fields_[i]->text();
        const QStringView value = trimBlanks(text);
        if (!value.isEmpty()) {
            // With "Linux " in the first field, blanks in the second and "MVVM" in the third, the
            // lines are "Platform: Linux" and "Libraries/Patterns: MVVM"; the second field leaves
            // no empty line behind.
            lines.append(contextFields()[i].prefix + value.toString());
        }
    }
    return lines.join(u'\n');
}

void SpecContextBar::reset() {
    for (QLineEdit* field : fields_) {
        field->clear();
    }
}

QAbstractButton* SpecContextBar::continueButton() const {
    return continue_;
}

QAbstractButton* SpecContextBar::skipButton() const {
    return skip_;
}

QAbstractButton* SpecContextBar::closeButton() const {
    return close_;
}

void SpecContextBar::restyle() {
    // The children receive resolved colours, so a new theme reaches them through this method. The
    // card's own surface is painted from theme_ in paintEvent() and needs just the update() at the
    // end.
    const ThemePalette palette = theme_.palette();
    const QColor primary = MessageRowStyle::resolve(palette.textPrimary(), *this);
    const QColor muted = MessageRowStyle::resolve(palette.textMuted(), *this);
    icon_->setColor(MessageRowStyle::resolve(palette.effectiveAccent(), *this));
    MessageRowStyle::setForeground(*title_, primary);
    MessageRowStyle::setForeground(*subtitle_, muted);
    for (QLabel* label : fieldLabels_) {
        MessageRowStyle::setForeground(*label, muted);
    }
    for (QLineEdit* field : fields_) {
        MessageRowStyle::setForeground(*field, primary);
    }
    skip_->setContentColor(muted);
    continue_->setContentColor(Qt::white);
    arrow_->setColor(Qt::white);
    continue_->setBackground(MessageRowStyle::resolve(palette.effectiveAccent(), *this), 6);
    update();
}

void SpecContextBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    ComposerCardChrome::paint(painter, *this, theme_);
}

} // namespace tolva

#include "moc_agent_mode_context_bar.cpp"
