#pragma once

#include "os/clock.h"
#include "ui/panels/file_node_row.h"
#include "ui/panels/file_tree_service.h"
#include "ui/panels/inline_file_chat.h"

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

class QLabel;
class QLineEdit;
class QStackedLayout;
class QVBoxLayout;

namespace tolva {

class ChatViewModel;
class MessageRowButton;
class MessageRowGlyph;
class ThemeManager;

// The chat's project folder as a file tree: a filter, the project's name with
// Refresh and Reveal, and the tree; it hosts the new-item dialogs and the
// inline file chat, and follows reveal requests. Each navigator owns its own
// tree service, so the files tab and the navigator pane keep their own tree,
// filter and selection.
class ProjectNavigatorView final : public QWidget {
    Q_OBJECT

public:
    inline static const QString kOpenFilePrefix = QStringLiteral("Read and analyze the file: ");

    ProjectNavigatorView(ThemeManager& theme, ChatViewModel& viewModel, Clock& clock = Clock::system(),
                         QWidget* parent = nullptr);
    ~ProjectNavigatorView() override;

    FileTreeService& fileTree() { return fileTree_; }
    FileSelection& selection() { return selection_; }
    QLineEdit* filterField() const { return filter_; }
    MessageRowButton* clearFilterButton() const { return clearFilter_; }
    MessageRowButton* refreshButton() const { return refresh_; }
    MessageRowButton* revealButton() const { return reveal_; }
    QLabel* projectLabel() const { return project_; }
    // The top-level rows shown now.
    QList<FileNodeRow*> rows() const;
    // What the content area shows: "empty", "spinner" or "tree".
    QString contentState() const;
    InlineFileChatView* inlineChat() const { return inlineChat_; }
    // The open "New File" or "New Folder" dialog, if any.
    QDialog* newItemDialog() const { return dialog_; }

    // Expands the tree to `path` and selects it, also when it lies outside
    // the root (then no row shows it).
    void reveal(const QString& path);

    // The row actions, as the rows call them.
    void openFile(const QString& path);
    void askAbout(const QString& path);
    void showNewItemDialog(const QString& parentPath, bool folder);

private:
    void workingDirectoryChanged();
    void rebuildRows();
    void refreshContent();
    void closeInlineChat();
    void restyle();

    ThemeManager& theme_;
    ChatViewModel& viewModel_;
    Clock& clock_;
    FileTreeService fileTree_;
    FileSelection selection_;
    FileNodeRowActions actions_;

    MessageRowGlyph* magnifier_ = nullptr;
    QLineEdit* filter_ = nullptr;
    MessageRowButton* clearFilter_ = nullptr;
    QWidget* filterBar_ = nullptr;
    QLabel* project_ = nullptr;
    MessageRowButton* refresh_ = nullptr;
    MessageRowButton* reveal_ = nullptr;
    QWidget* line_ = nullptr;
    QStackedLayout* content_ = nullptr;
    QWidget* emptyState_ = nullptr;
    QWidget* spinner_ = nullptr;
    QWidget* treePage_ = nullptr;
    QWidget* treeRows_ = nullptr;
    QVBoxLayout* rowList_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    QPointer<InlineFileChatView> inlineChat_;
    QPointer<QDialog> dialog_;
    bool rebuildQueued_ = false;
    quint64 inlineChatGeneration_ = 0;
};

} // namespace tolva
