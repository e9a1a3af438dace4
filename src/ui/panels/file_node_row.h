#pragma once

#include "ui/panels/file_tree_node.h"

#include <QObject>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QMenu;
class QVBoxLayout;

namespace tolva {

class FileTreeService;
class MessageRowGlyph;
class ThemeManager;

// The one selection of a navigator's tree, which all its rows share.
class FileSelection final : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    const std::optional<QString>& path() const { return path_; }
    void setPath(const std::optional<QString>& path);

Q_SIGNALS:
    void changed();

private:
    std::optional<QString> path_;
};

// What a row hands to its host; each gets the item's full path.
struct FileNodeRowActions {
    std::function<void(const QString&)> onOpenFile;
    std::function<void(const QString&)> onNewFile;
    std::function<void(const QString&)> onNewFolder;
    // Unset: "Ask Tolva…" does nothing.
    std::function<void(const QString&)> onAskAbout;
};

// One node of the navigator's tree: chevron, icon and name, with hover and
// selection, clicks and the context menu of file operations; an expanded
// folder shows its children's rows below its own line, one level deeper.
class FileNodeRow final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kIndent = 16;
    static constexpr int kLeading = 8;
    inline static const QString kUndecodableHelp =
        QStringLiteral("This name is not valid UTF-8: only Rename and Delete work on it.");

    FileNodeRow(ThemeManager& theme, FileNode node, int depth, FileSelection& selection,
                FileTreeService& fileTree, const FileNodeRowActions& actions, QWidget* parent = nullptr);

    const FileNode& node() const { return node_; }
    int depth() const { return depth_; }
    bool isSelected() const;
    bool isRenaming() const { return renameField_ != nullptr; }
    // The leading inset of the row line.
    int leadingPadding() const { return kLeading + kIndent * depth_; }
    // The row line (clicks, hover and the context menu land there).
    QWidget* line() const;
    QLineEdit* renameField() const { return renameField_; }
    // Why the last name typed was refused; empty while none was.
    QString renameRefusal() const;
    // The rows of the children shown, in order.
    QList<FileNodeRow*> childRows() const;

    // The context menu, as a right click shows it; the caller owns it.
    QMenu* makeMenu(QWidget* parent);
    // The actions of the row line.
    void click();
    void doubleClick();
    void startRename();
    void commitRename();
    void cancelRename();

private:
    class Line;

    void restyle();

    ThemeManager& theme_;
    FileNode node_;
    int depth_;
    FileSelection& selection_;
    FileTreeService& fileTree_;
    const FileNodeRowActions& actions_;
    Line* line_ = nullptr;
    MessageRowGlyph* disclosure_ = nullptr;
    MessageRowGlyph* icon_ = nullptr;
    QLabel* name_ = nullptr;
    QLineEdit* renameField_ = nullptr;
    QString renameName_;
    QWidget* children_ = nullptr;
};

} // namespace tolva
