/*
 * Turns the state of a key check into one line: a spinner while it runs, or a coloured symbol once
 * there is an outcome, followed by wrapping text. The static text() and symbol() do the wording
 * and can be used without a widget. setState() applies them and swaps the symbol, then calls
 * recolour(), which the theme callback also runs.
 */
#include "ui/settings/key_validation_feedback_view.h"

#include "ui/chat/message_row_style.h"
#include "ui/kit/color.h"
#include "ui/kit/spinner.h"
#include "ui/kit/typography.h"
#include "ui/settings/settings_style.h"

#include <QHBoxLayout>
#include <QLabel>

namespace tolva {

namespace {

using Kind = KeyValidationResult::Kind;

// The switch has no default, so compilers can warn when a new kind is added without a colour.
// Falling past it is undefined behaviour, as in the other switches on this enum below.
ColorToken outcomeColour(Kind kind) {
    switch (kind) {
    case Kind::valid:
        return [](const ThemePalette&) { return Color::accentGreen(); };
    case Kind::invalid:
        return [](const ThemePalette&) { return ThemeColor::fixed(SystemColor::red()); };
    case Kind::indeterminate:
        return [](const ThemePalette&) { return Color::accentOrange(); };
    }
    Q_UNREACHABLE();
}

} // namespace

QString KeyValidationFeedbackView::text(const KeyValidationState& state, const QString& providerName) {
    switch (state.kind) {
    case KeyValidationState::Kind::idle:
        return {};
    case KeyValidationState::Kind::validating:
        return QStringLiteral("Checking key with ") + providerName + u'\u2026';
    case KeyValidationState::Kind::result:
        break;
    }
    // Only the result state gets this far, and it must carry a result: the dereference is not
    // checked.
    const KeyValidationResult& result = *state.result;
    switch (result.kind) {
    case Kind::valid:
        return QStringLiteral("Key verified with ") + providerName + u'.';
    case Kind::invalid:
        return providerName +
               QStringLiteral(" rejected this key. It was saved \u2014 double-check it and save again.");
    case Kind::indeterminate:
        // The sentence supplies its own full stop, so a reason of "timed out" reads "Key saved,
        // but it couldn't be verified: timed out."
        return QStringLiteral("Key saved, but it couldn't be verified: ") + result.reason + u'.';
    }
    Q_UNREACHABLE();
}

QString KeyValidationFeedbackView::symbol(const KeyValidationState& state) {
    if (state.kind != KeyValidationState::Kind::result) {
        return {};
    }
    switch (state.result->kind) {
    case Kind::valid:
        return QStringLiteral("checkmark.circle.fill");
    case Kind::invalid:
        return QStringLiteral("xmark.circle.fill");
    case Kind::indeterminate:
        return QStringLiteral("exclamationmark.triangle.fill");
    }
    Q_UNREACHABLE();
}

KeyValidationFeedbackView::KeyValidationFeedbackView(KeyValidationState state, const QString& providerName,
                                                     ThemeManager& theme, QWidget* parent)
    : QWidget(parent), providerName_(providerName), theme_(theme),
      spinner_(new Spinner(Spinner::kSmallSide, this)),
      label_(MessageRowStyle::label(QString(), Typography::captionSmall(), this, true)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(spinner_, 0, Qt::AlignTop);
    label_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row->addWidget(label_, 1);
    // Must follow the layout's construction, since setState() inserts the symbol into layout().
    setState(state);
    SettingsStyle::follow(*this, theme_, [this] {
        spinner_->setColor(SettingsStyle::resolve(SettingsStyle::explanation(), theme_));
        recolour();
    });
}

QString KeyValidationFeedbackView::text() const {
    return label_->text();
}

void KeyValidationFeedbackView::setState(const KeyValidationState& state) {
    state_ = state;
    // Deleting the widget also takes it out of the layout, so a repeated result never leaves two
    // symbols. On the first call the pointer is null and delete does nothing.
    delete symbol_;
    symbol_ = nullptr;
    const bool idle = state.kind == KeyValidationState::Kind::idle;
    setVisible(!idle);
    label_->setText(text(state, providerName_));
    spinner_->setVisible(state.kind == KeyValidationState::Kind::validating);
    if (state.kind == KeyValidationState::Kind::result) {
        symbol_ = new SymbolView(symbol(state), 12, theme_, outcomeColour(state.result->kind), this);
        // Index 1 lies between the spinner and the label. The spinner is hidden by now and takes
        // no room, so the symbol stands first in the line.
        static_cast<QHBoxLayout*>(layout())->insertWidget(1, symbol_, 0, Qt::AlignTop);
    }
    recolour();
}

// Reads the stored state and not a parameter, so setState() has to assign state_ before calling
// it.
void KeyValidationFeedbackView::recolour() {
    const bool validating = state_.kind == KeyValidationState::Kind::validating;
    MessageRowStyle::setForeground(
        *label_, SettingsStyle::resolve(
                     validating ? SettingsStyle::explanation() : SettingsStyle::secondaryText(), theme_));
}

} // namespace tolva

#include "moc_key_validation_feedback_view.cpp"
