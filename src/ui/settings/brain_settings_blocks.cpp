/*
 * Builds the shared pieces of the brain settings screens and the one way their clicks are saved to
 * the configuration. The row widgets show a value and report what a click asks for; they store
 * nothing themselves. The owner answers a click through change(), which edits a copy of the
 * store's configuration and hands it to the model, and later sets the widget from the model.
 * Setting a value from code does not come back as a click or an edit.
 */
#include "ui/settings/brain_settings_blocks.h"

#include "ui/kit/toggle_switch.h"
#include "ui/kit/typography.h"
#include "ui/settings/stored_setting_controls.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopedValueRollback>

namespace tolva {

InsetCard::InsetCard(ThemeManager& theme, const QString& title, QWidget* parent)
    : RoundedPanel(theme, &ThemePalette::bgInput, {}, kRadius, parent) {
    content_ = new QVBoxLayout(this);
    content_->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    content_->setSpacing(8);
    if (!title.isEmpty()) {
        content_->addWidget(SettingsStyle::label(title, Typography::captionSemibold(), theme,
                                                 SettingsStyle::secondaryText(), this));
    }
}

FlagRow::FlagRow(const QString& title, const QString& subtitle, ThemeManager& theme, QWidget* parent)
    : QWidget(parent), title_(title) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto* labels = new QVBoxLayout;
    labels->setSpacing(3);
    labels->addWidget(SettingsStyle::label(title, Typography::bodySmallSemibold(), theme,
                                           SettingsStyle::primaryText(), this));
    labels->addWidget(SettingsStyle::finePrint(subtitle, theme, this));
    row->addLayout(labels, 1);
    toggle_ = new ToggleSwitch(QString(), this);
    // The switch has no text of its own, so without this name a screen reader would find it
    // unnamed beside its label.
    toggle_->setAccessibleName(title);
    StoredSettingControls::followAccent(*toggle_, theme);
    row->addWidget(toggle_, 0, Qt::AlignVCenter);
}

BoundedStepper::BoundedStepper(qint64 minimum, qint64 maximum, Describe describe, ThemeManager& theme,
                               QWidget* parent)
    : QWidget(parent), minimum_(minimum), maximum_(maximum), value_(minimum), describe_(std::move(describe)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    label_ = SettingsStyle::label(QString(), Typography::captionSmall(), theme,
                                  SettingsStyle::secondaryText(), this);
    row->addWidget(label_, 1);
    const auto stepButton = [this](const QString& text, const QString& name) {
        auto* button = new QPushButton(text, this);
        button->setAccessibleName(name);
        button->setFixedWidth(28);
        button->setCursor(Qt::PointingHandCursor);
        return button;
    };
    down_ = stepButton(QStringLiteral("\u2212"), QStringLiteral("Decrease"));
    up_ = stepButton(QStringLiteral("+"), QStringLiteral("Increase"));
    row->addWidget(down_);
    row->addWidget(up_);
    // A click asks and does not move value_; the owner calls setValue() with the value to show.
    // With bounds 1 to 25 and 25 shown, the test in the plus handler fails and nothing is emitted.
    connect(down_, &QAbstractButton::clicked, this, [this] {
        if (value_ > minimum_) {
            Q_EMIT stepped(value_ - 1);
        }
    });
    connect(up_, &QAbstractButton::clicked, this, [this] {
        if (value_ < maximum_) {
            Q_EMIT stepped(value_ + 1);
        }
    });
    // Comes last: setValue() uses the label and both buttons, and calls describe_, which must not
    // be empty.
    setValue(minimum);
}

// Shows the value without emitting stepped() and without clamping it. With bounds 1 to 10, a value
// of 12 reads as 12, turns plus off and leaves minus on, and the next minus click asks for 11.
void BoundedStepper::setValue(qint64 value) {
    value_ = value;
    label_->setText(describe_(value));
    down_->setEnabled(value > minimum_);
    up_->setEnabled(value < maximum_);
}

class ExactTextEditor::Editor final : public QPlainTextEdit {
public:
    using QPlainTextEdit::QPlainTextEdit;
};

ExactTextEditor::ExactTextEditor(ThemeManager& theme, int minimumHeight, QWidget* parent)
    : RoundedPanel(
          theme, [](const ThemePalette&) { return ThemeColor::fixed(QColor(255, 255, 255, 0)); },
          &ThemePalette::borderCrisp, 8, parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    editor_ = new Editor(this);
    editor_->setFrameShape(QFrame::NoFrame);
    editor_->setFont(Typography::code());
    editor_->setMinimumHeight(minimumHeight);
    editor_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    SettingsStyle::tintText(*editor_, theme, SettingsStyle::primaryText());
    layout->addWidget(editor_);
    connect(editor_, &QPlainTextEdit::textChanged, this, [this] {
        // setPlainText() in setText() emits textChanged too. Reading the document back then would
        // replace the exact text with its normalised form and report an edit nobody typed.
        if (setting_) {
            return;
        }
        text_ = editor_->toPlainText();
        Q_EMIT textEdited();
    });
}

void ExactTextEditor::setText(const QString& text) {
    text_ = text;
    const QScopedValueRollback guard(setting_, true);
    editor_->setPlainText(text);
}

QWidget& ExactTextEditor::editor() const {
    return *editor_;
}

namespace BrainSettingsBlocks {

QLabel* statusLine(ThemeManager& theme, QWidget* parent) {
    QLabel* line = SettingsStyle::finePrint(QString(), theme, parent);
    // Hidden explicitly, so showing the parent does not bring up an empty line; showStatus() shows
    // it once there is text.
    line->hide();
    return line;
}

void showStatus(QLabel& line, const QString& text) {
    line.setText(text);
    line.setVisible(!text.isEmpty());
}

} // namespace BrainSettingsBlocks

} // namespace tolva

namespace tolva::BrainSettingsBlocks {

void change(BrainConfigModel& model, const BrainConfigStore& store,
            const std::function<void(BrainConfig&)>& edit) {
    // A copy, so the edit changes nothing until setConfig(); the edit has run by the time this
    // returns.
    BrainConfig next = store.current();
    edit(next);
    model.setConfig(next);
}

} // namespace tolva::BrainSettingsBlocks

#include "moc_brain_settings_blocks.cpp"
