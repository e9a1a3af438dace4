#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace tolva {

class ThemeManager;

// Asks the user for a folder; none when cancelled.
using FolderChooser = std::function<std::optional<QString>(QWidget* parent, const QString& message)>;
// The desktop's folder dialog, new folders allowed.
std::optional<QString> chooseFolderWithDialog(QWidget* parent, const QString& message);

// A folder to create something in: its title, the path with "~" for home, and
// "Choose…", which replaces the path unless the chooser is cancelled.
class WelcomeLocationPicker final : public QWidget {
    Q_OBJECT

public:
    WelcomeLocationPicker(const QString& title, QString path, ThemeManager& theme, FolderChooser chooser,
                          QWidget* parent = nullptr);

    const QString& path() const { return path_; }
    void setPath(const QString& path);
    QString shownPath() const;
    QPushButton* chooseButton() const { return choose_; }

private:
    QString path_;
    FolderChooser chooser_;
    QLabel* shown_;
    QPushButton* choose_;
};

} // namespace tolva
