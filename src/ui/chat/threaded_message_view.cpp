/*
 * Draws one message of a threaded conversation and reports clicks and menu choices as signals; the
 * conversation itself is only read here. A ThreadedMessageView builds its widgets once, in the
 * constructor, from a copy of the message and a snapshot of its thread and children. Nothing is
 * rebuilt in place: shows() compares the snapshot with the current conversation, so the holder of
 * the view can tell when a new one is due. Thread colours run from stored text through
 * colorFromHex and threadColor to the badge, the child rules and the background. A branch name
 * typed in the dialog comes back through createRequested and leaves joined with the message id.
 */
#include "ui/chat/threaded_message_view.h"

#include "engine/chat_view_state.h"
#include "ui/chat/markdown_text_view.h"
#include "ui/chat/message_pages.h"
#include "ui/chat/message_row.h"
#include "ui/chat/message_row_button.h"
#include "ui/chat/message_row_glyph.h"
#include "ui/chat/message_row_style.h"
#include "ui/kit/color.h"
#include "ui/kit/theme_manager.h"
#include "ui/kit/typography.h"

#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace tolva {

namespace {

// Replaces the alpha instead of scaling it: a thread colour that is already half transparent still
// comes out at exactly 0.1 when 0.1 is asked for.
QColor withAlpha(QColor colour, double alpha) {
    colour.setAlphaF(alpha);
    return colour;
}

// A filled circle or a plain bar in one colour.
class Swatch final : public QWidget {
public:
    Swatch(QSize size, bool round, QWidget* parent) : QWidget(parent), round_(round) { setFixedSize(size); }
    // Storing the colour repaints nothing by itself; update() schedules the repaint that picks it
    // up.
    void setColor(const QColor& colour) {
        colour_ = colour;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour_);
        if (round_) {
            painter.drawEllipse(QRectF(rect()));
        } else {
            painter.drawRect(rect());
        }
    }

private:
    bool round_;
    QColor colour_;
};

// A badge: its parts on a faint fill of the thread colour.
class Badge final : public QWidget {
public:
    using QWidget::QWidget;
    void setFill(const QColor& colour) {
        fill_ = colour;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        MessageRowStyle::paintRoundedRect(painter, QRectF(rect()), 2, fill_);
    }

private:
    QColor fill_;
};

// A button with a symbol and no words. The parent is dereferenced to resolve the faded colour, so
// it must not be null.
MessageRowButton* symbolButton(const QString& symbol, QWidget* parent) {
    auto* button = new MessageRowButton(symbol, Typography::captionSmall().pixelSize(), QString(),
                                        Typography::micro(), 0, parent);
    button->textLabel()->hide();
    button->setContentColor(MessageRowStyle::fadedSecondary(*parent));
    return button;
}

} // namespace

// Trims, reads the digits into one number, then splits that number by the length of the trimmed
// text. "#F80" becomes "F80", value 0xF80, and so red 15 * 17 = 255, green 8 * 17 = 136, blue 0.
// "#80FF8800" has eight characters, so its top byte, 0x80, becomes alpha 128. In the shorter forms
// alpha stays 255.
std::optional<QColor> colorFromHex(QStringView text) {
    qsizetype start = 0;
    qsizetype end = text.size();
    // Both loops stop when start meets end, so text that is empty or all punctuation leaves an
    // empty slice, whose length 0 falls to the default case and gives no colour.
    while (start < end && !text.at(start).isLetterOrNumber()) {
        ++start;
    }
    while (end > start && !text.at(end - 1).isLetterOrNumber()) {
        --end;
    }
    const QStringView trimmed = text.sliced(start, end - start);
    // Read like a hexadecimal scanner: an optional 0x, then digits as far as they go.
    QStringView digits = trimmed;
    if (digits.startsWith(u"0x", Qt::CaseInsensitive)) {
        digits = digits.sliced(2);
    }
    quint64 value = 0;
    for (const QChar c : digits) {
        // isDigit() also accepts decimal digits of other scripts, for which subtracting '0' would
        // give a wild value; the limit of 128 keeps this to ASCII.
        const int digit = c.isDigit() && c.unicode() < 128             ? c.unicode() - '0'
                          : (c.unicode() >= 'a' && c.unicode() <= 'f') ? c.unicode() - 'a' + 10
                          : (c.unicode() >= 'A' && c.unicode() <= 'F') ? c.unicode() - 'A' + 10
                                                                       : -1;
        // What was read before the stop stays in the low bits and is not padded: "F8G" leaves
        // 0xF8, which the three-character form reads as red 0, green 255, blue 136.
        if (digit < 0) {
            break;
        }
        value = (value << 4) | static_cast<quint64>(digit);
    }
    int red = 0;
    int green = 0;
    int blue = 0;
    int alpha = 255;
    switch (trimmed.size()) {
    case 3:
        // Multiplying by 17 doubles a hex digit, 0x8 to 0x88 and 0xF to 0xFF, so the short form
        // covers the full range. Red needs no mask, because three characters give at most 0xFFF.
        red = static_cast<int>((value >> 8) * 17);
        green = static_cast<int>(((value >> 4) & 15) * 17);
        blue = static_cast<int>((value & 15) * 17);
        break;
    case 6:
        red = static_cast<int>((value >> 16) & 255);
        green = static_cast<int>((value >> 8) & 255);
        blue = static_cast<int>(value & 255);
        break;
    case 8:
        alpha = static_cast<int>((value >> 24) & 255);
        red = static_cast<int>((value >> 16) & 255);
        green = static_cast<int>((value >> 8) & 255);
        blue = static_cast<int>(value & 255);
        break;
    default:
        return std::nullopt;
    }
    return QColor::fromRgb(red, green, blue, alpha);
}

// A header line with author and time above the message text. The widgets are made once; only the
// header colours are set again, in the theme callback.
MessageContentView::MessageContentView(ThemeManager& theme, const BlockViewContext& blocks,
                                       const Message& message, Clock& clock, QWidget* parent)
    : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(6, 6, 6, 6);
    column->setSpacing(4);
    auto* header = new QHBoxLayout;
    // Every role other than user is headed "Assistant" and drawn in the accent colour.
    const bool user = message.role == Message::Role::user;
    author_ = MessageRowStyle::label(user ? QStringLiteral("You") : QStringLiteral("Assistant"),
                                     Typography::captionSemibold(), this);
    header->addWidget(author_);
    header->addStretch(1);
    QLabel* time = MessageRowStyle::label(
        QLocale().toString(message.timestamp.toDateTime().toLocalTime().time(), QLocale::ShortFormat),
        Typography::micro(), this);
    header->addWidget(time);
    column->addLayout(header);
    // The callback holds a reference to the theme and pointers to the labels, so the theme manager
    // has to outlive this widget.
    followTheme(theme, this, [this, &theme, time, user] {
        MessageRowStyle::setForeground(*author_, user ? MessageRowStyle::resolve(Color::textPrimary(), *this)
                                                      : theme.resolve(theme.palette().effectiveAccent()));
        MessageRowStyle::setForeground(*time, MessageRowStyle::fadedSecondary(*this));
    });
    // The caller's context is const and serves other views too, so the theme is set on a local
    // copy.
    BlockViewContext context = blocks;
    // A code block's tap does nothing here.
    context.theme = &theme;
    // A text too long to lay out whole shows its first page, as a collapsed row does.
    auto* text = new MarkdownTextView(
        MessagePages::bounded(message.content, MessageRow::kWholeTextLimit, MessageRow::kPreviewCharacters),
        context, this, clock);
    text->setContentsMargins(0, 3, 0, 3);
    column->addWidget(text);
}

BranchCreationDialog::BranchCreationDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("BranchCreationDialog"));
    setWindowTitle(QStringLiteral("New Branch"));
    auto* column = new QVBoxLayout(this);
    column->setSpacing(8);
    column->addWidget(MessageRowStyle::label(QStringLiteral("Create Branch"), Typography::heading2(), this));
    QLabel* hint = MessageRowStyle::label(
        QStringLiteral("Create a new conversation branch from this message"), Typography::body(), this, true);
    MessageRowStyle::setForeground(*hint, MessageRowStyle::fadedSecondary(*this));
    column->addWidget(hint);
    column->addSpacing(4);
    column->addWidget(
        MessageRowStyle::label(QStringLiteral("Branch Name"), Typography::captionSemibold(), this));
    name_ = new QLineEdit(this);
    name_->setPlaceholderText(QStringLiteral("e.g., Alternative approach"));
    name_->setFont(Typography::body());
    column->addWidget(name_);
    column->addStretch(1);
    auto* buttons = new QDialogButtonBox(this);
    cancel_ = buttons->addButton(QDialogButtonBox::Cancel);
    create_ = buttons->addButton(QStringLiteral("Create"), QDialogButtonBox::AcceptRole);
    // Return in the field only edits.
    cancel_->setAutoDefault(false);
    create_->setAutoDefault(false);
    column->addWidget(buttons);
    // Keeps "Create" in step with the field. textChanged does not fire for a field that starts out
    // empty, so the direct call below sets the first, disabled state.
    const auto follow = [this] { create_->setEnabled(!name_->text().isEmpty()); };
    connect(name_, &QLineEdit::textChanged, this, follow);
    follow();
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(create_, &QPushButton::clicked, this, [this] {
        // Checked again at the click, so that createRequested is never emitted with an empty name,
        // whatever state the button is in.
        if (name_->text().isEmpty()) {
            return;
        }
        // Must come before accept(): that call emits finished, which clears the field, and the
        // name would then be gone.
        Q_EMIT createRequested(name_->text());
        accept();
    });
    // Either way the field starts empty next time.
    connect(this, &QDialog::finished, name_, &QLineEdit::clear);
}

// Takes the snapshot first, then lays out the indicator line, the message and, when expanded, the
// children. expanded_ is set only here; the chevron merely emits toggleExpandRequested, and the
// change shows once a view is built with the other value.
ThreadedMessageView::ThreadedMessageView(ChatViewState& viewModel, ThemeManager& theme,
                                         const BlockViewContext& blocks, const Message& message,
                                         bool isExpanded, Clock& clock, QWidget* parent)
    : QWidget(parent), viewModel_(viewModel), theme_(theme), message_(message), expanded_(isExpanded) {
    setObjectName(QStringLiteral("ThreadedMessage"));
    // The fixed label colours below resolve in the theme's appearance.
    followThemeAppearance(*this, theme);
    // Copied, since thread() points into the conversation, which may change while this view lives.
    // shows() later compares against this copy.
    if (const MessageThread* found = thread()) {
        shownThread_ = *found;
    }
    shownChildren_ = childMessages();
    const QColor colour = threadColor();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    // A message with neither children nor a thread gets no indicator line, so indicator_, expand_
    // and badgeName_ all stay null. The chevron depends on the listed child ids, not on whether
    // those messages are found.
    if (!message_.children.isEmpty() || message_.threadId) {
        indicator_ = new QWidget(this);
        auto* line = new QHBoxLayout(indicator_);
        line->setContentsMargins(6, 0, 6, 0);
        line->setSpacing(4);
        if (!message_.children.isEmpty()) {
            expand_ = symbolButton(
                expanded_ ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"), indicator_);
            expand_->setObjectName(QStringLiteral("expand"));
            connect(expand_, &QAbstractButton::clicked, this, &ThreadedMessageView::toggleExpandRequested);
            line->addWidget(expand_);
        }
        if (message_.threadId) {
            auto* badge = new Badge(indicator_);
            badge->setObjectName(QStringLiteral("threadBadge"));
            badge->setFill(withAlpha(colour, 0.1));
            auto* parts = new QHBoxLayout(badge);
            parts->setContentsMargins(3, 3, 3, 3);
            parts->setSpacing(3);
            auto* dot = new Swatch(QSize(8, 8), true, badge);
            dot->setColor(colour);
            parts->addWidget(dot, 0, Qt::AlignVCenter);
            // A thread id that matches no thread of the conversation still gets a badge, with just
            // the dot in the accent colour; badgeName_ is then null.
            if (shownThread_) {
                badgeName_ = MessageRowStyle::label(shownThread_->name.value_or(QStringLiteral("Thread")),
                                                    Typography::micro(), badge);
                MessageRowStyle::setForeground(*badgeName_, colour);
                parts->addWidget(badgeName_);
            }
            line->addWidget(badge);
        }
        line->addStretch(1);
        MessageRowButton* options = symbolButton(QStringLiteral("ellipsis"), indicator_);
        options->setAccessibleName(QStringLiteral("Thread options"));
        connect(options, &QAbstractButton::clicked, this, [this] { showThreadOptions_ = true; });
        line->addWidget(options);
        column->addWidget(indicator_);
    }
    column->addWidget(new MessageContentView(theme, blocks, message_, clock, this));
    if (expanded_ && !message_.children.isEmpty()) {
        auto* children = new QVBoxLayout;
        children->setContentsMargins(6, 0, 0, 0);
        children->setSpacing(4);
        for (const Message& child : shownChildren_) {
            auto* row = new QHBoxLayout;
            row->setSpacing(6);
            row->setContentsMargins(6, 0, 0, 0);
            // The swatch fixes both its width and its height, so the height limits are opened
            // again below. The rule stays 2 wide and stretches with the child beside it.
            auto* rule = new Swatch(QSize(2, 0), false, this);
            rule->setMinimumHeight(0);
            rule->setMaximumHeight(QWIDGETSIZE_MAX);
            rule->setColor(withAlpha(colour, 0.3));
            row->addWidget(rule);
            // One level only: a nested view's own chevron toggles nothing.
            auto* nested = new ThreadedMessageView(viewModel_, theme_, blocks, child, false, clock, this);
            nested->setContentsMargins(8, 0, 0, 0);
            // A child's requests are passed up under the same signals and carry the child's own
            // message id, so one connection to the outer view serves both levels.
            // toggleExpandRequested is left out on purpose of the single level.
            connect(nested, &ThreadedMessageView::createThreadRequested, this,
                    &ThreadedMessageView::createThreadRequested);
            connect(nested, &ThreadedMessageView::createBranchRequested, this,
                    &ThreadedMessageView::createBranchRequested);
            connect(nested, &ThreadedMessageView::selectThreadRequested, this,
                    &ThreadedMessageView::selectThreadRequested);
            nested_.append(nested);
            row->addWidget(nested, 1);
            children->addLayout(row);
        }
        column->addLayout(children);
    }
}

// Null when the message has no thread, no conversation is open, or the id is not among its
// threads. The pointer is not a copy; callers here read it at once or copy what it points to.
const MessageThread* ThreadedMessageView::thread() const {
    const std::optional<Conversation>& conversation = viewModel_.currentConversation();
    if (!message_.threadId || !conversation) {
        return nullptr;
    }
    const auto found = std::find_if(conversation->threads.cbegin(), conversation->threads.cend(),
                                    [this](const MessageThread& t) { return t.id == *message_.threadId; });
    return found == conversation->threads.cend() ? nullptr : &*found;
}

QColor ThreadedMessageView::threadColor() const {
    const QColor accent = theme_.resolve(theme_.palette().effectiveAccent());
    const MessageThread* found = thread();
    // Three cases end at the accent: no thread, a thread without a colour, and colour text of an
    // unsupported length such as "#12345".
    if (!found || !found->color) {
        return accent;
    }
    return colorFromHex(*found->color).value_or(accent);
}

// Walks the conversation's messages, not the id list, so an id without a message is dropped and an
// id listed twice does not add its message twice. Without a current conversation the list is
// empty.
QList<Message> ThreadedMessageView::childMessages() const {
    const std::optional<Conversation>& conversation = viewModel_.currentConversation();
    if (!conversation) {
        return {};
    }
    QList<Message> children;
    for (const Message& candidate : conversation->messages) {
        if (message_.children.contains(candidate.id)) {
            children.append(candidate);
        }
    }
    sortByTimestamp(children);
    return children;
}

// The cheap comparisons come first, so thread and children are looked up only for a view that
// still matches in message and expansion.
bool ThreadedMessageView::shows(const Message& message, bool isExpanded) const {
    if (message != message_ || isExpanded != expanded_) {
        return false;
    }
    const MessageThread* found = thread();
    // The whole thread is compared, so a rename or a new colour makes the view out of date, and so
    // does a thread that vanished. Children count only while expanded, because a collapsed view
    // does not draw them.
    return (found ? std::optional(*found) : std::nullopt) == shownThread_ &&
           (!expanded_ || childMessages() == shownChildren_);
}

// Builds a new menu on each call, owned by the given parent. Leaving the thread is offered only to
// a message that is in one, and is expressed as a selection of no thread.
QMenu* ThreadedMessageView::makeContextMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->addAction(QStringLiteral("Create Thread"), this,
                    [this] { Q_EMIT createThreadRequested(message_.id); });
    menu->addAction(QStringLiteral("Create Branch"), this, &ThreadedMessageView::openBranchDialog);
    if (message_.threadId) {
        menu->addAction(QStringLiteral("Show All Messages"), this,
                        [this] { Q_EMIT selectThreadRequested(std::nullopt); });
    }
    return menu;
}

void ThreadedMessageView::openBranchDialog() {
    // Made at its first use: a long conversation opens with a row like this for
    // every message near the view, and few rows are ever branched from.
    if (!branchDialog_) {
        branchDialog_ = new BranchCreationDialog(this);
        // Connected only when the dialog is made. The dialog is reused, and connecting at each
        // opening would emit createBranchRequested several times for one name.
        connect(branchDialog_, &BranchCreationDialog::createRequested, this,
                [this](const QString& name) { Q_EMIT createBranchRequested(message_.id, name); });
    }
    // open() returns at once, so the name arrives later through the signal, not as a result here.
    branchDialog_->open();
}

void ThreadedMessageView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = makeContextMenu(this);
    // popup() does not wait for a choice, so the menu cannot be deleted here. Without this
    // attribute each right click would leave another menu behind as a child of the view.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
    // A nested view lies inside another ThreadedMessageView; accepting keeps the event from
    // travelling up and opening the outer menu as well.
    event->accept();
}

// Paints behind the child widgets, and only for a message in a thread: a faint fill over the whole
// view and a stronger bar at its left edge.
void ThreadedMessageView::paintEvent(QPaintEvent*) {
    if (!message_.threadId) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor colour = threadColor();
    MessageRowStyle::paintRoundedRect(painter, QRectF(rect()), 6, withAlpha(colour, 0.05));
    // The bar covers x from 3 to 6. The indicator line and the message content both have a left
    // margin of 6, which keeps them clear of it.
    painter.fillRect(QRectF(3, 0, 3, height()), withAlpha(colour, 0.3));
}

} // namespace tolva

#include "moc_threaded_message_view.cpp"
