/*
 * Builds the project sidebar in a fixed column: filter bar, project row, rule, then a stack that
 * shows an empty notice, a spinner or the tree. Changes in the view model's folder reach the tree
 * service, whose signals lead back to a deferred rebuild of the rows, while typing in the filter
 * rebuilds them at once. Row actions come back through callbacks held by the view, which fill the
 * chat input, open a dialog or add an inline chat card under the tree. The rows borrow the
 * service, selection and actions from the view, so teardown order matters.
 */
#include "ui/panels/project_navigator.h"

#include "core/project_file_follower.h"
#include "engine/chat_view_model.h"
#include "platform/file_manager_reveal.h"
#include "ui/chat/composer_card_chrome.h"
#include "ui/chat/message_row_button.h"
#include "ui/chat/message_row_glyph.h"
#include "ui/chat/message_row_style.h"
#include "ui/kit/reveal_animator.h"
#include "ui/kit/scale_button_style.h"
#include "ui/kit/spinner.h"
#include "ui/kit/spring_animation.h"
#include "ui/kit/theme_manager.h"
#include "ui/kit/typography.h"
#include "ui/panels/inline_file_chat.h"

#include <QDialog>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace tolva {

namespace {

// Faded in and out: the card can be typed into while it comes.
const RevealAnimator::Style kInlineChatMotion{};

} // namespace

namespace {

// A bar background filled with one theme colour. It keeps the palette getter rather than a colour
// and calls it on each paint, so after a theme change a repaint is enough.
class Surface final : public QWidget {
public:
    using Token = ThemeColor (ThemePalette::*)() const;
    Surface(const ThemeManager& theme, Token token, double radius, QWidget* parent)
        : QWidget(parent), theme_(theme), token_(token), radius_(radius) {}

protected:
    // Fills the full rect and draws no text or children; the layout on top supplies the contents
    // and their margins.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        MessageRowStyle::paintRoundedRect(painter, rect(), radius_,
                                          MessageRowStyle::resolve((theme_.palette().*token_)(), *this));
    }

private:
    const ThemeManager& theme_;
    Token token_;
    double radius_;
};

// Makes an icon button with no text, which is why the tip is also set as the accessible name: a
// screen reader would otherwise have nothing to read.
MessageRowButton* toolButton(const QString& symbol, const QString& tip, QWidget* parent) {
    auto* button = new MessageRowButton(symbol, 11, QString(), Typography::captionSmall(), 0, parent);
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    ScaleButtonStyle::apply(*button);
    return button;
}

} // namespace

// Creates the widgets first, then the connections, and last applies theme and folder. The theme
// and view model are kept as references and must outlive the view.
ProjectNavigatorView::ProjectNavigatorView(ThemeManager& theme, ChatViewModel& viewModel, Clock& clock,
                                           QWidget* parent)
    : QWidget(parent), theme_(theme), viewModel_(viewModel), clock_(clock), fileTree_(clock) {
    setObjectName(QStringLiteral("ProjectNavigatorView"));
    // Kept as a member because the rows are handed this object; each callback captures the view,
    // so no row may call one after the view is gone.
    actions_ = FileNodeRowActions{
        .onOpenFile = [this](const QString& path) { openFile(path); },
        .onNewFile = [this](const QString& path) { showNewItemDialog(path, false); },
        .onNewFolder = [this](const QString& path) { showNewItemDialog(path, true); },
        .onAskAbout = [this](const QString& path) { askAbout(path); },
    };
    // The selected file is the one the user looks at: the language server checks it.
    connect(&selection_, &FileSelection::changed, this,
            [this] { viewModel_.projectFileFollower().userViewsFile(selection_.path()); });

    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);

    filterBar_ = new Surface(theme_, &ThemePalette::bgInput, 6, this);
    auto* filterRow = new QHBoxLayout(filterBar_);
    filterRow->setContentsMargins(10, 8, 10, 8);
    filterRow->setSpacing(6);
    magnifier_ = new MessageRowGlyph(QStringLiteral("magnifyingglass"), 11, filterBar_);
    filterRow->addWidget(magnifier_);
    filter_ = new QLineEdit(filterBar_);
    filter_->setFrame(false);
    filter_->setFont(Typography::bodySmall());
    filter_->setPlaceholderText(QStringLiteral("Filter files\u2026"));
    // A line edit fills itself with the Base role, so a transparent Base lets the rounded bar
    // behind it show through.
    QPalette clear = filter_->palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    filter_->setPalette(clear);
    filterRow->addWidget(filter_, 1);
    clearFilter_ = new MessageRowButton(QStringLiteral("xmark.circle.fill"), 11, QString(),
                                        Typography::captionSmall(), 0, filterBar_);
    clearFilter_->setToolTip(QStringLiteral("Clear filter"));
    clearFilter_->setAccessibleName(QStringLiteral("Clear filter"));
    // Starts hidden to match the empty filter; the textChanged handler below decides its
    // visibility from then on.
    clearFilter_->hide();
    filterRow->addWidget(clearFilter_);
    auto* filterInset = new QVBoxLayout;
    filterInset->setContentsMargins(8, 8, 8, 6);
    filterInset->addWidget(filterBar_);
    column_->addLayout(filterInset);

    auto* projectRow = new QHBoxLayout;
    projectRow->setContentsMargins(10, 4, 10, 4);
    projectRow->setSpacing(6);
    project_ = MessageRowStyle::label(QString(), Typography::captionSmallSemibold(), this);
    projectRow->addWidget(project_);
    projectRow->addStretch(1);
    refresh_ = toolButton(QStringLiteral("arrow.clockwise"), QStringLiteral("Refresh"), this);
    projectRow->addWidget(refresh_);
    reveal_ =
        toolButton(QStringLiteral("arrow.up.forward.square"), QStringLiteral("Reveal in File Manager"), this);
    projectRow->addWidget(reveal_);
    column_->addLayout(projectRow);
    line_ = ComposerCardChrome::rule(theme_, this);
    column_->addWidget(line_);

    // The stack's three pages share one host, so switching between them leaves the filter, the
    // project row and any chat card where they are.
    auto* contentHost = new QWidget(this);
    content_ = new QStackedLayout(contentHost);
    emptyState_ = new QWidget(contentHost);
    {
        auto* empty = new QVBoxLayout(emptyState_);
        empty->setSpacing(12);
        empty->addStretch(1);
        auto* symbol = new MessageRowGlyph(QStringLiteral("folder.badge.questionmark"), 36, emptyState_);
        symbol->setObjectName(QStringLiteral("EmptyStateSymbol"));
        empty->addWidget(symbol, 0, Qt::AlignHCenter);
        auto* title = MessageRowStyle::label(QStringLiteral("No project open"), Typography::bodySmallMedium(),
                                             emptyState_);
        // restyle() finds the title and the hint by these object names, so a rename here must be
        // made there too, or the label keeps its old colour.
        title->setObjectName(QStringLiteral("EmptyStateTitle"));
        empty->addWidget(title, 0, Qt::AlignHCenter);
        auto* hint = MessageRowStyle::label(QStringLiteral("Open a folder to browse files"),
                                            Typography::captionSmall(), emptyState_);
        hint->setObjectName(QStringLiteral("EmptyStateHint"));
        empty->addWidget(hint, 0, Qt::AlignHCenter);
        empty->addStretch(1);
    }
    content_->addWidget(emptyState_);
    spinner_ = new QWidget(contentHost);
    {
        auto* centred = new QVBoxLayout(spinner_);
        centred->addStretch(1);
        centred->addWidget(new Spinner(20, spinner_), 0, Qt::AlignHCenter);
        centred->addStretch(1);
    }
    content_->addWidget(spinner_);
    auto* scroller = new QScrollArea(contentHost);
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setWidgetResizable(true);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->viewport()->setAutoFillBackground(false);
    treeRows_ = new QWidget(scroller);
    treeRows_->setAutoFillBackground(false);
    rowList_ = new QVBoxLayout(treeRows_);
    rowList_->setContentsMargins(0, 4, 0, 4);
    rowList_->setSpacing(0);
    // This stretch stays last and pushes the rows to the top. rebuildRows() inserts from index 0,
    // in front of it.
    rowList_->addStretch(1);
    scroller->setWidget(treeRows_);
    treePage_ = scroller;
    content_->addWidget(treePage_);
    column_->addWidget(contentHost, 1);

    // Rebuilding directly is fine here because the signal comes from the filter field, not from a
    // row that the rebuild discards.
    connect(filter_, &QLineEdit::textChanged, this, [this](const QString& text) {
        clearFilter_->setVisible(!text.isEmpty());
        rebuildRows();
    });
    // Clearing goes through textChanged, so that handler also hides the button and restores the
    // rows.
    connect(clearFilter_, &QAbstractButton::clicked, filter_, &QLineEdit::clear);
    connect(refresh_, &QAbstractButton::clicked, this, [this] { fileTree_.refresh(); });
    connect(reveal_, &QAbstractButton::clicked, this, [this] {
        if (!viewModel_.workingDirectory().isEmpty()) {
            showFolderInFileManager(viewModel_.workingDirectory());
        }
    });
    // Queued: a row that toggles its folder is rebuilt after its own click.
    connect(&fileTree_, &FileTreeService::rootNodesChanged, this, [this] {
        // The flag merges bursts: if the signal fires three times before control returns to the
        // event loop, the first call starts the timer, the other two do nothing, and one rebuild
        // reads the final nodes. It is reset before the rebuild so that a change during it can
        // queue another. The timer is bound to the view and does not fire once that is destroyed.
        if (!rebuildQueued_) {
            rebuildQueued_ = true;
            QTimer::singleShot(0, this, [this] {
                rebuildQueued_ = false;
                rebuildRows();
            });
        }
    });
    // A loading change affects which page is shown, not the rows, so no rebuild is needed.
    connect(&fileTree_, &FileTreeService::isLoadingChanged, this, &ProjectNavigatorView::refreshContent);
    connect(&viewModel_, &ChatViewModel::workingDirectoryChanged, this,
            &ProjectNavigatorView::workingDirectoryChanged);
    connect(&theme_, &ThemeManager::changed, this, &ProjectNavigatorView::restyle);

    // Both calls use widgets made above, so they must stay at the end. They also give the first
    // colours and folder, as the signals connected above report later changes only.
    restyle();
    workingDirectoryChanged();
}

// Members are destroyed before the QWidget base deletes its children. Left to Qt, the tree's rows
// would briefly outlive the service, selection and actions they use, so they are deleted here
// first.
ProjectNavigatorView::~ProjectNavigatorView() {
    // The rows and the card refer to the service and the actions held here.
    delete inlineChat_;
    // The pointer is cleared afterwards because rows() and rebuildRows() test it.
    delete treeRows_;
    treeRows_ = nullptr;
}

// Looks at direct children only, so rows nested inside a folder's row are left out. The list is a
// fresh copy, which lets callers reparent rows while walking it.
QList<FileNodeRow*> ProjectNavigatorView::rows() const {
    return treeRows_ ? treeRows_->findChildren<FileNodeRow*>(Qt::FindDirectChildrenOnly)
                     : QList<FileNodeRow*>();
}

QString ProjectNavigatorView::contentState() const {
    QWidget* shown = content_->currentWidget();
    return shown == emptyState_ ? QStringLiteral("empty")
           : shown == spinner_  ? QStringLiteral("spinner")
                                : QStringLiteral("tree");
}

// Runs at construction and on each folder change. The page is refreshed directly at the end,
// without relying on a signal from the tree service.
void ProjectNavigatorView::workingDirectoryChanged() {
    const QString folder = viewModel_.workingDirectory();
    project_->setText(folder.isEmpty() ? QStringLiteral("No project")
                                       : MessageRowText::lastPathComponent(folder));
    fileTree_.setDirectory(folder);
    refreshContent();
}

// Picks the page in order of priority: no folder, then loading with nothing to show, then the
// tree. Refreshing a tree that already has nodes therefore keeps them on screen instead of
// flashing the spinner, and a loaded but empty folder shows an empty tree, not the "No project
// open" notice.
void ProjectNavigatorView::refreshContent() {
    if (viewModel_.workingDirectory().isEmpty()) {
        content_->setCurrentWidget(emptyState_);
    } else if (fileTree_.isLoading() && fileTree_.rootNodes().isEmpty()) {
        content_->setCurrentWidget(spinner_);
    } else {
        content_->setCurrentWidget(treePage_);
    }
}

void ProjectNavigatorView::rebuildRows() {
    if (!treeRows_) {
        return;
    }
    // Detaching a row takes it out of rows() at once, while deleteLater() keeps the object alive
    // until the event loop runs, in case one of its own handlers is still on the stack.
    for (FileNodeRow* row : rows()) {
        row->hide();
        row->deleteLater();
        row->setParent(nullptr);
    }
    const QList<FileNode> nodes = FileNodes::filtered(fileTree_.rootNodes(), filter_->text());
    int index = 0;
    for (const FileNode& node : nodes) {
        // With three nodes the rows take positions 0, 1 and 2 and the stretch moves to 3, which
        // keeps the service's order from top to bottom.
        rowList_->insertWidget(index++,
                               new FileNodeRow(theme_, node, 0, selection_, fileTree_, actions_, treeRows_));
    }
    // The nodes may just have arrived or gone, which can change the choice between spinner and
    // tree.
    refreshContent();
}

// The tree gets the path as given, while the selection stores its standardized form. A resulting
// selection change also tells the file follower which file is being viewed.
void ProjectNavigatorView::reveal(const QString& path) {
    fileTree_.expandTo(path);
    selection_.setPath(FileTreeService::standardizedPath(path));
}

// Opens no editor: it puts a request into the chat input and does not send it. For /p/a.cpp the
// text is "Read and analyze the file: /p/a.cpp".
void ProjectNavigatorView::openFile(const QString& path) {
    viewModel_.setUserInput(kOpenFilePrefix + path);
}

void ProjectNavigatorView::askAbout(const QString& path) {
    // Always a fresh card: the delayed close of an earlier one dies with it.
    closeInlineChat();
    // The card's close applies to that card only, never to one opened after it.
    const quint64 card = ++inlineChatGeneration_;
    inlineChat_ = new InlineFileChatView(
        theme_, viewModel_, path,
        [this, card] {
            // If card 1 still has a close pending when card 2 opens, the counter is already 2, so
            // the callback of card 1 compares 1 with 2 and leaves the new card alone.
            if (card == inlineChatGeneration_) {
                closeInlineChat();
            }
        },
        clock_, this);
    // The inset adds the gap below the card and is what gets animated and removed.
    // closeInlineChat() reaches it as the card's parent, so the card must stay its direct child.
    auto* inset = new QWidget(this);
    inset->setObjectName(QStringLiteral("InlineChatInset"));
    auto* holder = new QVBoxLayout(inset);
    holder->setContentsMargins(0, 0, 0, 6);
    inlineChat_->setParent(inset);
    holder->addWidget(inlineChat_);
    column_->addWidget(inset);
    // Changing a widget's parent hides it, so the card is shown again here; what is seen then
    // depends on the inset alone.
    inlineChat_->show();
    // The card comes and goes with the shared spring, its room opening with it.
    inset->hide();
    (new RevealAnimator(*inset, Anim::spring, kInlineChatMotion))->setShown(true);
}

// Does nothing without a card, so askAbout() can call it every time.
void ProjectNavigatorView::closeInlineChat() {
    if (!inlineChat_) {
        return;
    }
    QWidget* inset = inlineChat_->parentWidget();
    // Started while the inset is still visible and in the column; the lines after it take the real
    // card out without waiting for the motion to end.
    RevealAnimator::playLeaving(*inset, *this, Anim::spring, {.grow = true});
    inset->hide();
    column_->removeWidget(inset);
    // Later: the card may be closing itself from its own timer.
    inset->deleteLater();
    // Cleared by hand because the card lives on until the deferred delete, and the QPointer would
    // keep returning it until then.
    inlineChat_ = nullptr;
}

// Shows at most one dialog at a time: an open one is closed without creating anything before the
// next is built.
void ProjectNavigatorView::showNewItemDialog(const QString& parentPath, bool folder) {
    if (dialog_) {
        dialog_->close();
    }
    auto* dialog = new QDialog(this);
    // Closing, accepting or rejecting deletes the dialog, and the QPointer dialog_ then becomes
    // null by itself.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName(folder ? QStringLiteral("NewFolderDialog") : QStringLiteral("NewFileDialog"));
    dialog->setWindowTitle(folder ? QStringLiteral("New Folder") : QStringLiteral("New File"));
    auto* column = new QVBoxLayout(dialog);
    auto* title = MessageRowStyle::label(dialog->windowTitle(), Typography::bodySmallSemibold(), dialog);
    column->addWidget(title);
    auto* name = new QLineEdit(dialog);
    name->setObjectName(QStringLiteral("NewItemName"));
    name->setPlaceholderText(folder ? QStringLiteral("FolderName") : QStringLiteral("filename.swift"));
    column->addWidget(name);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
    auto* create = new QPushButton(QStringLiteral("Create"), dialog);
    // Lets Enter in the name field trigger Create.
    create->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(create);
    column->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    // Path and kind are captured by value because this function has returned long before the
    // click.
    connect(create, &QPushButton::clicked, dialog, [this, dialog, name, parentPath, folder] {
        // The name goes as typed; an empty one creates nothing.
        const QString typed = name->text();
        if (!typed.isEmpty()) {
            if (folder) {
                fileTree_.createFolder(parentPath, typed);
            } else {
                fileTree_.createFile(parentPath, typed);
            }
        }
        dialog->accept();
    });
    dialog_ = dialog;
    // Modal to its window but not blocking: open() returns at once, and the result arrives through
    // the button handlers.
    dialog->open();
}

// Recolours the widgets that store a colour. It runs once from the constructor and again on each
// theme change; the file rows are not touched here, as they receive the theme themselves.
void ProjectNavigatorView::restyle() {
    const ThemePalette palette = theme_.palette();
    const QColor muted = MessageRowStyle::resolve(palette.textMuted(), *this);
    magnifier_->setColor(muted);
    clearFilter_->setContentColor(muted);
    refresh_->setContentColor(muted);
    reveal_->setContentColor(muted);
    MessageRowStyle::setForeground(*filter_, MessageRowStyle::resolve(palette.textPrimary(), *this));
    MessageRowStyle::setForeground(*project_, MessageRowStyle::resolve(palette.textSecondary(), *this));
    // The symbol is found by type and the labels by name, since the empty state's children are not
    // kept as members.
    for (auto* glyph : emptyState_->findChildren<MessageRowGlyph*>()) {
        glyph->setColor(muted);
    }
    if (auto* title = emptyState_->findChild<QLabel*>(QStringLiteral("EmptyStateTitle"))) {
        MessageRowStyle::setForeground(*title, MessageRowStyle::resolve(palette.textSecondary(), *this));
    }
    if (auto* hint = emptyState_->findChild<QLabel*>(QStringLiteral("EmptyStateHint"))) {
        MessageRowStyle::setForeground(*hint, muted);
    }
    // Resolved in the theme's appearance, not in this view's own palette: that
    // palette's window colour is the one set here, and would hold the old theme's.
    QPalette background = this->palette();
    background.setColor(QPalette::Window, palette.bgDark().resolved(theme_.appearance()));
    setPalette(background);
    setAutoFillBackground(true);
    update();
}

} // namespace tolva

#include "moc_project_navigator.cpp"
