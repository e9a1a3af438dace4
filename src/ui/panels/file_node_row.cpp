/*
 * Shows one node of the file tree as a line with chevron, icon and name, and builds rows for the
 * children of an expanded folder, so nested nodes become nested widgets. The inner line passes
 * mouse events to click(), doubleClick() and makeMenu(); from there, folder toggles, renames and
 * deletes go to the tree service, a file choice goes to the shared selection, and other actions go
 * to the host's callbacks or the platform helpers. A row keeps the node it was built with:
 * selection and theme signals only recolour it. Renaming swaps the label for a text field and
 * back.
 */
#include "ui/panels/file_node_row.h"

#include "platform/editor_launcher.h"
#include "platform/file_manager_reveal.h"
#include "ui/chat/message_row_glyph.h"
#include "ui/chat/message_row_style.h"
#include "ui/kit/icon_map.h"
#include "ui/kit/theme_manager.h"
#include "ui/kit/typography.h"
#include "ui/panels/file_tree_operations.h"
#include "ui/panels/file_tree_service.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QVBoxLayout>

namespace tolva {

// Stays silent when the path is unchanged, since each signal makes all connected rows restyle. An
// empty optional clears the selection.
void FileSelection::setPath(const std::optional<QString>& path) {
    if (path_ != path) {
        path_ = path;
        Q_EMIT changed();
    }
}

// The row line: it paints the highlight and takes the pointer.
class FileNodeRow::Line final : public QWidget {
public:
    explicit Line(FileNodeRow& row) : QWidget(&row), row_(row) {
        setAttribute(Qt::WA_Hover);
        setMouseTracking(true);
    }

    bool hovered = false;

protected:
    void paintEvent(QPaintEvent*) override {
        const ThemePalette palette = row_.theme_.palette();
        std::optional<ThemeColor> fill;
        // Selection is tested first, so a selected row keeps its accent fill under the pointer.
        // With neither state nothing is painted and the parent's background shows through.
        if (row_.isSelected()) {
            fill = palette.effectiveAccent().opacity(0.1F);
        } else if (hovered) {
            fill = palette.bgElevated().opacity(0.5F);
        }
        if (fill) {
            QPainter painter(this);
            MessageRowStyle::paintRoundedRect(painter, rect(), 2, MessageRowStyle::resolve(*fill, *this));
        }
    }
    void enterEvent(QEnterEvent*) override {
        hovered = true;
        update();
    }
    void leaveEvent(QEvent*) override {
        hovered = false;
        update();
    }
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) {
            row_.click();
        }
    }
    // The base handler is not called, because its default runs mousePressEvent() and would click
    // the row a second time.
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) {
            row_.doubleClick();
        }
    }
    void contextMenuEvent(QContextMenuEvent* event) override {
        QMenu* menu = row_.makeMenu(this);
        // popup() returns at once, so the menu cannot be freed here; it deletes itself when it
        // closes, or goes with this line, its parent.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(event->globalPos());
    }

private:
    FileNodeRow& row_;
};

namespace {

// Return commits, Escape cancels.
class RenameField final : public QLineEdit {
public:
    RenameField(std::function<void()> commit, std::function<void()> cancel, QWidget* parent)
        : QLineEdit(parent), commit_(std::move(commit)), cancel_(std::move(cancel)) {
        setFrame(false);
        setPlaceholderText(QStringLiteral("Name"));
        setFont(Typography::bodySmall());
    }

protected:
    // Both keys are consumed here and never reach QLineEdit, so its own returnPressed signal does
    // not fire for them.
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            commit_();
            return;
        }
        if (event->key() == Qt::Key_Escape) {
            cancel_();
            return;
        }
        QLineEdit::keyPressEvent(event);
    }

private:
    std::function<void()> commit_;
    std::function<void()> cancel_;
};

} // namespace

// The theme, selection, service and actions are held by reference, not copied, so they must
// outlive the row and all the child rows they are passed on to.
FileNodeRow::FileNodeRow(ThemeManager& theme, FileNode node, int depth, FileSelection& selection,
                         FileTreeService& fileTree, const FileNodeRowActions& actions, QWidget* parent)
    : QWidget(parent), theme_(theme), node_(std::move(node)), depth_(depth), selection_(selection),
      fileTree_(fileTree), actions_(actions) {
    setObjectName(QStringLiteral("FileNodeRow"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    line_ = new Line(*this);
    auto* row = new QHBoxLayout(line_);
    // The indent is a margin inside the line, not an offset of the line itself, so the highlight
    // spans the full width at any depth. At depth 2 the inset is 8 + 16 * 2 = 40.
    row->setContentsMargins(leadingPadding(), 3, 8, 3);
    row->setSpacing(4);
    if (node_.isDirectory) {
        disclosure_ = new MessageRowGlyph(
            node_.isExpanded ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"), 8, line_);
        disclosure_->setBold(true);
        disclosure_->setFixedWidth(10);
        row->addWidget(disclosure_);
    } else {
        // Takes the same 10 pixels as the chevron's fixed width, so file and folder icons at one
        // depth line up.
        row->addSpacing(10);
    }
    const QString symbol = node_.isDirectory
                               ? (node_.isExpanded ? QStringLiteral("folder.fill") : QStringLiteral("folder"))
                               : FileNode::iconForExtension(FileNodes::pathExtension(node_.name));
    icon_ = new MessageRowGlyph(symbol, 12, line_);
    icon_->setFixedWidth(16);
    row->addWidget(icon_);
    name_ = MessageRowStyle::label(node_.name, Typography::bodySmall(), line_);
    row->addWidget(name_);
    if (!node_.hasTextPath()) {
        line_->setToolTip(kUndecodableHelp);
    }
    row->addStretch(1);
    column->addWidget(line_);

    // A collapsed folder gets no widgets for its children, which keeps large closed folders cheap.
    // Expansion is read only here, so showing a toggled folder takes a newly built row.
    if (node_.isDirectory && node_.isExpanded && !node_.children.isEmpty()) {
        children_ = new QWidget(this);
        auto* list = new QVBoxLayout(children_);
        list->setContentsMargins(0, 0, 0, 0);
        list->setSpacing(0);
        for (const FileNode& child : node_.children) {
            list->addWidget(
                new FileNodeRow(theme_, child, depth_ + 1, selection_, fileTree_, actions_, children_));
        }
        column->addWidget(children_);
    }

    connect(&selection_, &FileSelection::changed, this, &FileNodeRow::restyle);
    connect(&theme_, &ThemeManager::changed, this, &FileNodeRow::restyle);
    // Must come after the line, icon and name exist, as restyle() uses them without a null check.
    restyle();
}

QWidget* FileNodeRow::line() const {
    return line_;
}

bool FileNodeRow::isSelected() const {
    return selection_.path() && *selection_.path() == node_.path;
}

QList<FileNodeRow*> FileNodeRow::childRows() const {
    // Limited to direct children because the rows of deeper levels sit inside these rows and would
    // otherwise be listed too.
    return children_ ? children_->findChildren<FileNodeRow*>(Qt::FindDirectChildrenOnly)
                     : QList<FileNodeRow*>();
}

// A folder is toggled without touching the selection; a file is selected without being opened,
// which is left to doubleClick().
void FileNodeRow::click() {
    if (node_.isDirectory) {
        fileTree_.toggle(node_.id);
    } else {
        selection_.setPath(node_.path);
    }
}

void FileNodeRow::doubleClick() {
    if (!node_.isDirectory && actions_.onOpenFile && node_.hasTextPath()) {
        actions_.onOpenFile(node_.path);
    }
}

// Several actions capture this row, so the menu must not outlive it; contextMenuEvent() ensures
// that by making the row's line the parent.
QMenu* FileNodeRow::makeMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    // QMenu hides its actions' tooltips by default, and the reasons for disabled items are given
    // there.
    menu->setToolTipsVisible(true);
    const auto add = [menu](const QString& text, const QString& symbol, std::function<void()> action) {
        QAction* item = menu->addAction(IconMap::icon(symbol), text);
        QObject::connect(item, &QAction::triggered, menu, std::move(action));
        return item;
    };
    // What hands the path on as text needs a path that is text.
    const bool textPath = node_.hasTextPath();
    const auto handsOnPath = [textPath](QAction* item) {
        if (!textPath) {
            item->setEnabled(false);
            item->setToolTip(kUndecodableHelp);
        }
    };
    const QString path = node_.path;
    if (node_.isDirectory) {
        handsOnPath(add(QStringLiteral("New File"), QStringLiteral("doc.badge.plus"), [this, path] {
            if (actions_.onNewFile) {
                actions_.onNewFile(path);
            }
        }));
        handsOnPath(add(QStringLiteral("New Folder"), QStringLiteral("folder.badge.plus"), [this, path] {
            if (actions_.onNewFolder) {
                actions_.onNewFolder(path);
            }
        }));
        menu->addSeparator();
    }
    // Rename is not passed through handsOnPath, nor is Delete below: both give the service the
    // native bytes, so they work even when the name is not valid text.
    add(QStringLiteral("Rename"), QStringLiteral("pencil"), [this] { startRename(); });
    handsOnPath(add(QStringLiteral("Reveal in File Manager"), QStringLiteral("arrow.up.forward.square"),
                    [path] { revealInFileManager(path); }));
    if (!node_.isDirectory) {
        QAction* open =
            add(EditorLauncher::kTitle, QStringLiteral("hammer"), [path] { EditorLauncher::open(path); });
        handsOnPath(open);
        // The textPath test keeps the undecodable-name reason in place when both reasons apply.
        if (textPath && !EditorLauncher::isAvailable()) {
            open->setEnabled(false);
            open->setToolTip(EditorLauncher::kUnavailableHelp);
        }
        handsOnPath(add(QStringLiteral("Ask Tolva\u2026"), QStringLiteral("bubble.left"), [this, path] {
            if (actions_.onAskAbout) {
                actions_.onAskAbout(path);
            }
        }));
    }
    menu->addSeparator();
    // Permanent, without confirmation; the tree is rebuilt after it.
    add(QStringLiteral("Delete"), QStringLiteral("trash"),
        [this, native = node_.nativePath] { fileTree_.deleteItem(native); });
    return menu;
}

QString FileNodeRow::renameRefusal() const {
    // The refusal is stored only as the field's tooltip, so it vanishes together with the field.
    return renameField_ ? renameField_->toolTip() : QString();
}

void FileNodeRow::startRename() {
    renameName_ = node_.name;
    // Starting again while the field is open resets its text to the node's name instead of
    // stacking a second field.
    if (renameField_) {
        renameField_->setText(renameName_);
        return;
    }
    renameField_ = new RenameField([this] { commitRename(); }, [this] { cancelRename(); }, line_);
    renameField_->setText(renameName_);
    auto* row = static_cast<QHBoxLayout*>(line_->layout());
    // replaceWidget() returns the layout item of the widget taken out, and the caller owns it,
    // hence the delete. The label itself stays a hidden child of the line, ready for
    // cancelRename() to put back.
    delete row->replaceWidget(name_, renameField_);
    name_->hide();
    restyle();
}

void FileNodeRow::commitRename() {
    if (!renameField_) {
        return;
    }
    // Copied before cancelRename() below gives up the field that holds it.
    const QString name = renameField_->text();
    // A name that would move the item out of its folder is refused where it was
    // typed; the field stays open for another.
    if (const std::optional<QString> refusal = FileTreeOperations::renameRefusal(name)) {
        renameField_->setToolTip(*refusal);
        QToolTip::showText(renameField_->mapToGlobal(QPoint(0, renameField_->height())), *refusal,
                           renameField_);
        return;
    }
    // The field is closed before the service is called, because the rename can replace this row.
    // An empty name that passes the check above just closes the field and keeps the old name.
    cancelRename();
    if (!name.isEmpty()) {
        // The service rebuilds the tree, and this row with it.
        fileTree_.renameItem(node_.nativePath, name);
    }
}

void FileNodeRow::cancelRename() {
    if (!renameField_) {
        return;
    }
    renameName_ = renameField_->text();
    auto* row = static_cast<QHBoxLayout*>(line_->layout());
    delete row->replaceWidget(renameField_, name_);
    name_->show();
    renameField_->hide();
    // Deletion is deferred because this can run inside the field's own keyPressEvent(). Hiding it
    // and clearing the pointer make the row count as not renaming right away.
    renameField_->deleteLater();
    renameField_ = nullptr;
}

void FileNodeRow::restyle() {
    const ThemePalette palette = theme_.palette();
    if (disclosure_) {
        disclosure_->setColor(MessageRowStyle::resolve(palette.textMuted(), *this));
    }
    icon_->setColor(MessageRowStyle::resolve(node_.iconColor(), *this));
    MessageRowStyle::setForeground(
        *name_,
        MessageRowStyle::resolve(isSelected() ? palette.effectiveAccent() : palette.textPrimary(), *this));
    // The background is not set here: paintEvent() looks up the selection and palette itself, so
    // it only needs a repaint.
    line_->update();
}

} // namespace tolva

#include "moc_file_node_row.cpp"
