#pragma once

#include "ui/settings/settings_style.h"

#include <QString>
#include <QVBoxLayout>
#include <QWidget>
#include <functional>

class QAbstractButton;
class QLabel;

namespace tolva {

class ToggleSwitch;

// The flat card of the brain and soul screens: 10 pixels of padding, the input
// colour of the theme, corners of radius 10, 8 pixels between its rows and, when
// titled, a small title first.
class InsetCard : public RoundedPanel {
    Q_OBJECT

public:
    static constexpr double kRadius = 10;
    static constexpr int kPadding = 10;

    explicit InsetCard(ThemeManager& theme, const QString& title = {}, QWidget* parent = nullptr);

    QVBoxLayout& content() const { return *content_; }

private:
    QVBoxLayout* content_;
};

// A switch with a title over a subtitle at its left. Only a click of the user
// emits clicked(); setChecked() shows a value without one.
class FlagRow final : public QWidget {
    Q_OBJECT

public:
    FlagRow(const QString& title, const QString& subtitle, ThemeManager& theme, QWidget* parent = nullptr);

    ToggleSwitch& toggle() const { return *toggle_; }
    const QString& title() const { return title_; }

private:
    QString title_;
    ToggleSwitch* toggle_;
};

// A label that reads the current value, then a minus and a plus button that
// stop at the bounds. stepped() carries the value a click asks for.
class BoundedStepper final : public QWidget {
    Q_OBJECT

public:
    using Describe = std::function<QString(qint64 value)>;

    BoundedStepper(qint64 minimum, qint64 maximum, Describe describe, ThemeManager& theme,
                   QWidget* parent = nullptr);

    void setValue(qint64 value);
    qint64 value() const { return value_; }
    QAbstractButton& down() const { return *down_; }
    QAbstractButton& up() const { return *up_; }
    QLabel& label() const { return *label_; }

Q_SIGNALS:
    void stepped(qint64 value);

private:
    qint64 minimum_;
    qint64 maximum_;
    qint64 value_;
    Describe describe_;
    QLabel* label_;
    QAbstractButton* down_;
    QAbstractButton* up_;
};

// A multi-line plain-text editor in the code font, outlined in the crisp border.
// text() is exactly what was last set or typed: the editor's own document would
// turn a CR LF or a lone CR into a paragraph break.
class ExactTextEditor final : public RoundedPanel {
    Q_OBJECT

public:
    ExactTextEditor(ThemeManager& theme, int minimumHeight, QWidget* parent = nullptr);

    const QString& text() const { return text_; }
    void setText(const QString& text);
    QWidget& editor() const;

Q_SIGNALS:
    void textEdited();

private:
    class Editor;
    QString text_;
    Editor* editor_;
    bool setting_ = false;
};

namespace BrainSettingsBlocks {
// A status line: fine print that can be replaced or hidden.
QLabel* statusLine(ThemeManager& theme, QWidget* parent);
// Sets or, for the empty text, hides the line.
void showStatus(QLabel& line, const QString& text);
} // namespace BrainSettingsBlocks

} // namespace tolva

#include "brain/brain_config.h"

namespace tolva::BrainSettingsBlocks {
// One click's change: `edit` applied to what the store holds now, saved through
// the model, so the other fields keep any value saved meanwhile by someone else.
void change(BrainConfigModel& model, const BrainConfigStore& store,
            const std::function<void(BrainConfig&)>& edit);
} // namespace tolva::BrainSettingsBlocks
