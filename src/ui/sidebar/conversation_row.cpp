/*
 * Draws one conversation as a title with a selection mark and a hover button, and turns mouse,
 * keyboard, menu and drag input into requests. Selecting, deleting, renaming and duplicating leave
 * as signals, while exports, sharing and drags go through ConversationRowActions with the
 * conversation stored in the row. Selection is fixed at construction, so a row is replaced rather
 * than updated when it changes; the hover flag and the press position are what vary during its
 * life. The rename dialog keeps its own copy of the conversation and passes the trimmed title to
 * ChatCommands.
 */
#include "ui/sidebar/conversation_row.h"

#include "core/conversation_export.h"
#include "engine/chat_commands.h"
#include "os/tolva_logger.h"
#include "ui/chat/message_row_button.h"
#include "ui/chat/message_row_style.h"
#include "ui/kit/theme_manager.h"
#include "ui/kit/typography.h"
#include "ui/sidebar/conversation_row_actions.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <utility>

namespace tolva {

namespace {

constexpr QSize kSelectionBar{2, 18};

// Takes its 2 by 18 pixels whether selected or not, so titles line up across rows; only the
// painting depends on the flag.
class SelectionBar final : public QWidget {
public:
    SelectionBar(ThemeManager& theme, bool selected, QWidget* parent)
        : QWidget(parent), theme_(theme), selected_(selected) {
        setFixedSize(kSelectionBar);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!selected_) {
            return;
        }
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        MessageRowStyle::paintRoundedRect(painter, QRectF(rect()), 2,
                                          theme_.resolve(theme_.palette().effectiveAccent()));
    }

private:
    ThemeManager& theme_;
    bool selected_;
};

} // namespace

ConversationRow::ConversationRow(ThemeManager& theme, ConversationRowActions& actions,
                                 const Conversation& conversation, bool isSelected, bool offersDuplicate,
                                 QWidget* parent)
    : QWidget(parent), theme_(theme), actions_(actions), conversation_(conversation), selected_(isSelected),
      offersDuplicate_(offersDuplicate) {
    setObjectName(QStringLiteral("ConversationRow"));
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    // Focus by Tab or click is what lets keyPressEvent receive its keys.
    setFocusPolicy(Qt::StrongFocus);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 6, 4, 6);
    row->setSpacing(6);
    row->addWidget(new SelectionBar(theme, selected_, this), 0, Qt::AlignVCenter);
    title_ = MessageRowStyle::label(
        conversation_.title, selected_ ? Typography::bodySmallSemibold() : Typography::bodySmall(), this);
    // With the Ignored policy the title's own width does not count, so a long title cannot widen
    // the row; the stretch of 1 gives it what the bar and the button leave over.
    title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Presses on the title fall through to the row, whose handlers tell a click from a drag.
    title_->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(title_, 1);
    deleteButton_ =
        new MessageRowButton(QStringLiteral("trash"), 11, QString(), Typography::micro(), 0, this);
    deleteButton_->setToolTip(QStringLiteral("Delete conversation"));
    deleteButton_->setAccessibleName(QStringLiteral("Delete conversation"));
    // Hidden until setHovered shows it. A hidden widget takes no room in the layout, so the title
    // is narrower while the row is hovered.
    deleteButton_->setVisible(false);
    row->addWidget(deleteButton_, 0, Qt::AlignVCenter);
    connect(deleteButton_, &QAbstractButton::clicked, this, &ConversationRow::deleteRequested);
    followTheme(theme, this, [this] {
        MessageRowStyle::setForeground(*title_, theme_.resolve(selected_ ? theme_.palette().textPrimary()
                                                                         : theme_.palette().textSecondary()));
        deleteButton_->setContentColor(theme_.resolve(theme_.palette().textMuted()));
        update();
    });
}

// The row is the receiver of each action, so Qt drops the connections if the row is destroyed
// before a menu that has another parent.
QMenu* ConversationRow::makeContextMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->addAction(QStringLiteral("Rename\u2026"), this, &ConversationRow::renameRequested);
    if (offersDuplicate_) {
        menu->addAction(QStringLiteral("Duplicate"), this, &ConversationRow::duplicateRequested);
    }
    menu->addSeparator();
    // Copies: the row may be rebuilt while a file dialog runs.
    menu->addAction(
        QStringLiteral("Export as Markdown"), this,
        [&actions = actions_, conversation = conversation_] { actions.exportAsMarkdown(conversation); });
    // The actions object is captured by reference and must outlive the menu; only the conversation
    // is copied.
    menu->addAction(
        QStringLiteral("Export as .tolva"), this,
        [&actions = actions_, conversation = conversation_] { actions.exportAsTolvaFile(conversation); });
    menu->addAction(QStringLiteral("Share\u2026"), this,
                    [&actions = actions_, conversation = conversation_] { actions.share(conversation); });
    menu->addSeparator();
    menu->addAction(QStringLiteral("Delete Conversation"), this, &ConversationRow::deleteRequested);
    return menu;
}

void ConversationRow::paintEvent(QPaintEvent*) {
    // The start-up script (tests/app/conversation_scale_check.sh) times the
    // first row on screen by this line, once in the process.
    static bool announced = false;
    if (!std::exchange(announced, true)) {
        qCInfo(TolvaLogger::general) << "First conversation row drawn";
    }
    const ThemePalette palette = theme_.palette();
    // Selection wins over hover: a selected row under the pointer keeps its accent tint at 10 %
    // opacity. A row that is neither leaves this empty and paints no fill.
    std::optional<QColor> fill;
    if (selected_) {
        QColor accent = theme_.resolve(palette.effectiveAccent());
        accent.setAlphaF(0.1);
        fill = accent;
    } else if (hovered_) {
        QColor input = theme_.resolve(palette.bgInput());
        // Scales the colour's own alpha instead of replacing it, so a token with alpha 0.6 is
        // painted at 0.3.
        input.setAlphaF(input.alphaF() * 0.5);
        fill = input;
    }
    if (fill) {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        MessageRowStyle::paintRoundedRect(painter, QRectF(rect()), 4, *fill);
    }
}

// The one place that changes hovered_, which keeps the button and the fill in step. A repeated
// value returns early and costs no layout or repaint.
void ConversationRow::setHovered(bool hovered) {
    if (hovered_ == hovered) {
        return;
    }
    hovered_ = hovered;
    deleteButton_->setVisible(hovered);
    update();
}

void ConversationRow::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    setHovered(true);
}

void ConversationRow::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    setHovered(false);
}

// A left press arms pressedAt_, in the row's own coordinates; a release or the start of a drag
// clears it.
void ConversationRow::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        pressedAt_ = event->position().toPoint();
    }
    QWidget::mousePressEvent(event);
}

// The distance is the sum of both axes: with a start distance of 10, a move of 6 right and 4 down
// is enough for a drag.
void ConversationRow::mouseMoveEvent(QMouseEvent* event) {
    if (pressedAt_ && (event->buttons() & Qt::LeftButton) &&
        (event->position().toPoint() - *pressedAt_).manhattanLength() >= QApplication::startDragDistance()) {
        // Cleared before the drag runs, so the same press can neither start a second drag nor end
        // as a click.
        pressedAt_.reset();
        startDrag();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

// A click needs a left press on this row and a left release inside its bounds, so sliding off
// before letting go cancels it. This is worked out before pressedAt_ is reset.
void ConversationRow::mouseReleaseEvent(QMouseEvent* event) {
    const bool click =
        pressedAt_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    pressedAt_.reset();
    QWidget::mouseReleaseEvent(event);
    if (click) {
        // Sent last, because selecting can make the sidebar rebuild its rows; nothing here touches
        // the row afterwards.
        Q_EMIT selectRequested();
    }
}

// popup() returns at once, so the menu has to outlive this call: it frees itself on closing, or
// goes with the row that is its parent.
void ConversationRow::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = makeContextMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void ConversationRow::keyPressEvent(QKeyEvent* event) {
    // The desktop's stand-in for a swipe: it only asks for the confirmation.
    if (event->key() == Qt::Key_Delete && event->modifiers() == Qt::NoModifier) {
        Q_EMIT deleteRequested();
        return;
    }
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) &&
        event->modifiers() == Qt::NoModifier) {
        Q_EMIT selectRequested();
        return;
    }
    // Other keys, and the ones above with Ctrl or Shift held, go to the base class, which ignores
    // them so that a parent can act on them.
    QWidget::keyPressEvent(event);
}

// Loads the messages when the drag starts, on the calling thread. A failed load gives null and
// sets no banner message, unlike the exports.
std::unique_ptr<QMimeData> ConversationRow::dragData() const {
    const auto whole = actions_.wholeConversation(conversation_);
    return whole ? itemProvider(*whole) : nullptr;
}

void ConversationRow::startDrag() {
    std::unique_ptr<QMimeData> data = dragData();
    if (!data) {
        return;
    }
    auto* drag = new QDrag(this);
    // The drag takes ownership of the data, hence the release().
    drag->setMimeData(data.release());
    // Blocks until the drop or its cancellation. Copying is the one action offered, so a target
    // cannot ask for a move.
    drag->exec(Qt::CopyAction);
}

RenameConversationSheet::RenameConversationSheet(ThemeManager& theme, ChatCommands& viewModel,
                                                 const Conversation& conversation, QWidget* parent)
    : QDialog(parent), viewModel_(viewModel), conversation_(conversation) {
    setObjectName(QStringLiteral("RenameConversationSheet"));
    setWindowTitle(QStringLiteral("Rename conversation"));
    setMinimumWidth(320);
    followThemeAppearance(*this, theme);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(32, 32, 32, 32);
    column->setSpacing(16);
    QLabel* heading =
        MessageRowStyle::label(QStringLiteral("Rename conversation"), Typography::heading2(), this);
    heading->setAlignment(Qt::AlignHCenter);
    column->addWidget(heading);
    field_ = new QLineEdit(conversation_.title, this);
    field_->setPlaceholderText(QStringLiteral("Title"));
    field_->setFont(Typography::body());
    column->addWidget(field_);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    rename_ = new QPushButton(QStringLiteral("Rename"), this);
    // Return in the field presses "Rename", which renames and closes; while the
    // title is blank the button, and with it Return, does nothing.
    cancel_->setAutoDefault(false);
    rename_->setAutoDefault(false);
    rename_->setDefault(true);
    buttons->addWidget(cancel_);
    buttons->addWidget(rename_);
    buttons->addStretch(1);
    column->addLayout(buttons);

    const auto follow = [this] { rename_->setEnabled(!field_->text().trimmed().isEmpty()); };
    connect(field_, &QLineEdit::textChanged, this, follow);
    // textChanged reports later edits only, so the state for the initial title is set by hand. A
    // title of spaces trims to nothing and leaves the button disabled.
    follow();
    connect(cancel_, &QPushButton::clicked, this, &RenameConversationSheet::reject);
    connect(rename_, &QPushButton::clicked, this, [this] {
        submitRename();
        accept();
    });
}

// Callable from outside the dialog, so it tests for a blank title itself and does not rely on the
// disabled button. The title " Plan " is passed on as "Plan"; an unchanged title is passed on too.
void RenameConversationSheet::submitRename() {
    const QString title = field_->text().trimmed();
    if (!title.isEmpty()) {
        viewModel_.renameConversation(conversation_, title);
    }
}

} // namespace tolva

#include "moc_conversation_row.cpp"
