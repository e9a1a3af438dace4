#pragma once

#include "ui/kit/theme_manager.h"

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QAbstractButton;
class QLabel;
class QLineEdit;

namespace tolva {

class ChatCommands;

// The Project tab: the working directory's path field, Browse… and clear.
// Typing edits only the field; the chat's working directory changes when the
// path is committed: Return (the text exactly as typed), a folder chosen with
// Browse…, or clear (the empty path). GUI thread only.
class ProjectTab final : public QWidget {
    Q_OBJECT

public:
    // The folder chosen, or none when the picker was cancelled.
    using FolderPicker = std::function<std::optional<QString>(QWidget* parent)>;

    // An unset picker is the desktop's folder dialog.
    ProjectTab(ChatCommands& viewModel, FolderPicker pickFolder, ThemeManager& theme,
               QWidget* parent = nullptr);

    QLineEdit& pathField() const { return *field_; }
    QAbstractButton& browseButton() const { return *browse_; }
    QAbstractButton& clearButton() const { return *clear_; }
    QLabel& configNote() const { return *configNote_; }

    void commit(const QString& path);
    void browse();

private:
    void showPathState();

    ChatCommands& viewModel_;
    FolderPicker pickFolder_;
    QLineEdit* field_;
    QAbstractButton* browse_;
    QAbstractButton* clear_;
    QLabel* configNote_;
};

} // namespace tolva
