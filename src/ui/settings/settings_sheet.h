#pragma once

#include "ui/kit/theme_manager.h"

#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tolva {

// A modal sheet over a settings tab: a column with 16 pixels between its items
// and 32 around them, on the theme's darkest background, opening with its
// title. It never closes itself: Escape and Cancel only report `dismissed()`,
// and its owner takes it down.
class SettingsSheet : public QDialog {
    Q_OBJECT

public:
    SettingsSheet(const QString& title, int minimumWidth, ThemeManager& theme, QWidget* parent);

    QVBoxLayout& content() const { return *content_; }
    // The line of the last failed attempt; empty while there is none.
    QString errorText() const;
    // Escape reports a dismissal rather than closing.
    void reject() override;

Q_SIGNALS:
    void dismissed();

protected:
    void paintEvent(QPaintEvent* event) override;
    // The closing row: Cancel (Escape) and the default button (Return), which
    // the caller connects.
    QPushButton* addButtonRow(const QString& confirmText);
    // Places the line for a failed attempt, hidden until showError().
    void addErrorLine();
    void showError(const QString& text);

    ThemeManager& theme_;

private:
    QVBoxLayout* content_;
    QLabel* error_ = nullptr;
};

} // namespace tolva
