#pragma once

#include <QWidget>
#include <functional>

class QAbstractButton;
class QCheckBox;
class QLabel;

namespace tolva {

class LayoutOptions;
class ThemeManager;

// The "Customize Layout" sheet: eight of the layout options as check boxes and
// a Left/Right choice, each applied (and stored) the moment it changes; a
// reset that assigns all twelve defaults, the four it does not show included;
// and a close button. It keeps no state: every control follows the options.
class LayoutCustomizerView final : public QWidget {
    Q_OBJECT

public:
    static constexpr QSize kMinimumSize{480, 520};

    LayoutCustomizerView(LayoutOptions& options, ThemeManager& theme, std::function<void()> dismiss,
                         QWidget* parent = nullptr);

    // Every option to its default, one stored assignment each; the sheet stays open.
    void resetToDefaults();

    // The check box titled `title` ("Activity Bar", "Zen Mode", ...); null for none.
    QCheckBox* checkBox(const QString& title) const;
    QAbstractButton& leftButton() const { return *left_; }
    QAbstractButton& rightButton() const { return *right_; }
    QAbstractButton& resetButton() const { return *reset_; }
    QAbstractButton& closeButton() const { return *close_; }
    // Shown while the activity bar is hidden.
    QWidget& activityBarNote() const { return *note_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void follow();

    LayoutOptions& options_;
    ThemeManager& theme_;
    QList<QCheckBox*> boxes_;
    QWidget* note_ = nullptr;
    QAbstractButton* left_ = nullptr;
    QAbstractButton* right_ = nullptr;
    QAbstractButton* reset_ = nullptr;
    QAbstractButton* close_ = nullptr;
};

} // namespace tolva
