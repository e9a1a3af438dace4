/*
 * Builds the popups that open from chips of the status bar. The base class sets up a popup window
 * with one column, places it and paints its card; the two popovers fill that column in their
 * constructors, and present() comes after, when the size is known. A mode click writes to the chat
 * state and closes the popup. A git click starts a run and keeps its number, and the runner's
 * finished signal brings that number back with the output to show.
 */
#include "ui/statusbar/status_bar_popovers.h"

#include "engine/chat_view_state.h"
#include "ui/chat/message_row_style.h"
#include "ui/chat/mode_select_card.h"
#include "ui/kit/theme_manager.h"
#include "ui/kit/typography.h"
#include "ui/statusbar/git_shortcut_runner.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScreen>
#include <QVBoxLayout>

namespace tolva {

namespace {

constexpr int kPadding = 8;
constexpr int kRowSpacing = 6;
constexpr int kAnchorGap = 4;

// Resolves its colour at each paint, so it follows a theme change at the next repaint, unlike the
// labels, which are coloured when made.
class PopoverDivider final : public QWidget {
public:
    PopoverDivider(ThemeManager& theme, QWidget* parent) : QWidget(parent), theme_(theme) {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent* /*event*/) override {
        QPainter(this).fillRect(rect(), MessageRowStyle::resolve(theme_.palette().borderSubtle(), *this));
    }

private:
    ThemeManager& theme_;
};

QLabel* textLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // Keeps QLabel from guessing that a text is rich text and rendering its markup.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    MessageRowStyle::setForeground(*label, color);
    return label;
}

} // namespace

// ---- StatusBarPopover ----

StatusBarPopover::StatusBarPopover(ThemeManager& theme, QWidget* anchor)
    : QFrame(anchor, Qt::Popup), theme_(theme), anchor_(anchor) {
    setAttribute(Qt::WA_DeleteOnClose);
    // The click outside that closes it must not land on its chip and open it again.
    setAttribute(Qt::WA_NoMouseReplay);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    column_->setSpacing(kRowSpacing);
    // Holds the window at the size the layout asks for, so it grows and shrinks as children are
    // shown, hidden or widened.
    column_->setSizeConstraint(QLayout::SetFixedSize);
}

QLabel* StatusBarPopover::addTitle(const QString& title) {
    QLabel* label = textLabel(title, Typography::captionSemibold(),
                              MessageRowStyle::resolve(theme_.palette().textPrimary(), *this), this);
    column_->addWidget(label);
    return label;
}

void StatusBarPopover::addDivider() {
    column_->addWidget(new PopoverDivider(theme_, this));
}

// The size is settled first, since both coordinates depend on it. An anchor 60 wide at (100, 700)
// and a popup of 180 by 120 give x = 130 - 90 = 40 and y = 700 - 120 - 4 = 576.
void StatusBarPopover::present() {
    adjustSize();
    const QPoint anchorTop = anchor_->mapToGlobal(QPoint(anchor_->width() / 2, 0));
    QPoint topLeft(anchorTop.x() - width() / 2, anchorTop.y() - height() - kAnchorGap);
    if (const QScreen* screen = anchor_->screen()) {
        const QRect area = screen->availableGeometry();
        // std::clamp needs an upper bound no smaller than the lower one; the inner max ensures
        // that for a popup wider than the screen, which then starts at the left edge.
        topLeft.setX(std::clamp(topLeft.x(), area.left(), std::max(area.left(), area.right() - width())));
        // No room above, so it opens below the anchor with the same gap.
        if (topLeft.y() < area.top()) {
            topLeft.setY(anchor_->mapToGlobal(QPoint(0, anchor_->height())).y() + kAnchorGap);
        }
    }
    move(topLeft);
    show();
}

void StatusBarPopover::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.fillRect(rect(), MessageRowStyle::resolve(theme_.palette().bgCard(), *this));
    painter.setPen(MessageRowStyle::resolve(theme_.palette().borderCrisp(), *this));
    // drawRect() with a one-pixel pen paints one pixel past the width and height it is given;
    // without the -1 the right and bottom edges would be clipped.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

// ---- ModeInfoPopover ----

ModeInfoPopover::ModeInfoPopover(ChatViewState& viewModel, ThemeManager& theme, QWidget* anchor)
    : StatusBarPopover(theme, anchor) {
    setObjectName(QStringLiteral("ModeInfoPopover"));
    addTitle(kTitle);
    addDivider();
    for (const AgentMode mode : allCases<AgentMode>()) {
        auto* row = new ModeOptionRow(theme, mode, mode == viewModel.agentMode(), this);
        row->setFixedWidth(kWidth - 2 * kPadding);
        // The chat state is held by reference and must outlive the popover. close() only schedules
        // the deletion, so the row whose click is being handled still exists when this returns.
        connect(row, &QAbstractButton::clicked, this, [this, &viewModel, mode] {
            viewModel.setAgentMode(mode);
            close();
        });
        column().addWidget(row);
        rows_.append(row);
    }
    addDivider();
    column().addWidget(textLabel(kFooter, Typography::micro(),
                                 MessageRowStyle::resolve(theme.palette().textMuted(), *this), this));
}

// ---- GitShortcutButton ----

GitShortcutButton::GitShortcutButton(ThemeManager& theme, const QString& label, const QString& shortcut,
                                     QWidget* parent)
    : QAbstractButton(parent), theme_(theme), shortcut_(shortcut) {
    setText(label);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Repeats the measures of paintEvent(), so the two must change together: 12 between label and
// hint, 6 and 4 for the hint's padding, 6 for the 3 pixels left free above and below. A label 60
// wide and a hint 40 wide ask for 60 + 12 + 46 = 118.
QSize GitShortcutButton::sizeHint() const {
    const QFontMetrics label(Typography::captionSmallMedium());
    const QFontMetrics hint(Typography::micro());
    return {label.horizontalAdvance(text()) + 12 + hint.horizontalAdvance(shortcut_) + 6,
            std::max(label.height(), hint.height() + 4) + 6};
}

void GitShortcutButton::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ThemePalette palette = theme_.palette();
    const QRect inner = rect().adjusted(0, 3, 0, -3);
    QColor labelColor = MessageRowStyle::resolve(palette.textPrimary(), *this);
    if (!isEnabled()) {
        labelColor.setAlphaF(0.5F);
    }
    painter.setFont(Typography::captionSmallMedium());
    painter.setPen(labelColor);
    painter.drawText(inner, Qt::AlignLeft | Qt::AlignVCenter, text());

    const QFontMetrics hint(Typography::micro());
    const QSize hintSize(hint.horizontalAdvance(shortcut_) + 6, hint.height() + 4);
    // QRect::right() is the last pixel inside, hence the + 1: in a button 164 wide, a hint box of
    // 46 starts at 163 - 46 + 1 = 118 and ends on pixel 163.
    const QRect hintRect(inner.right() - hintSize.width() + 1,
                         inner.top() + (inner.height() - hintSize.height()) / 2, hintSize.width(),
                         hintSize.height());
    QPainterPath shape;
    shape.addRoundedRect(QRectF(hintRect), 2, 2);
    painter.fillPath(shape, MessageRowStyle::resolve(palette.bgElevated(), *this));
    painter.setFont(Typography::micro());
    painter.setPen(MessageRowStyle::resolve(palette.textMuted(), *this));
    painter.drawText(hintRect, Qt::AlignCenter, shortcut_);
}

// ---- GitShortcutsPopover ----

GitShortcutsPopover::GitShortcutsPopover(GitShortcutRunner& runner, QString workingDirectory,
                                         ThemeManager& theme, QWidget* anchor)
    : StatusBarPopover(theme, anchor), runner_(runner), workingDirectory_(std::move(workingDirectory)) {
    setObjectName(QStringLiteral("GitShortcutsPopover"));
    addTitle(kTitle);
    addDivider();
    for (const GitShortcut& shortcut : GitShortcuts::all()) {
        auto* button = new GitShortcutButton(theme, shortcut.label, shortcut.hint, this);
        connect(button, &QAbstractButton::clicked, this, [this, arguments = shortcut.arguments] {
            // runFinished() matches this number, so it must be stored before the output arrives; a
            // newer run replaces it.
            pendingRun_ = runner_.run(arguments, workingDirectory_);
        });
        column().addWidget(button);
        buttons_.append(button);
    }
    outputDivider_ = new PopoverDivider(theme, this);
    column().addWidget(outputDivider_);
    output_ = new QPlainTextEdit(this);
    output_->setObjectName(QStringLiteral("GitOutput"));
    output_->setReadOnly(true);
    output_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    output_->setFont(Typography::codeMicro());
    output_->setFrameShape(QFrame::NoFrame);
    output_->setLineWrapMode(QPlainTextEdit::NoWrap);
    output_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    output_->setFixedHeight(kOutputMaxHeight);
    QPalette outputColours = output_->palette();
    outputColours.setColor(QPalette::Base, MessageRowStyle::resolve(theme.palette().bgElevated(), *this));
    outputColours.setColor(QPalette::Text, MessageRowStyle::resolve(theme.palette().textPrimary(), *this));
    output_->setPalette(outputColours);
    column().addWidget(output_);
    // Hidden explicitly, or showing the popover would show these two children with it.
    outputDivider_->hide();
    output_->hide();
    for (GitShortcutButton* button : buttons_) {
        // The column's margins come off the width: 180 - 16 = 164 here, 320 - 16 = 304 once there
        // is output.
        button->setFixedWidth(kNarrowWidth - 2 * 8);
    }

    connect(&runner_, &GitShortcutRunner::finished, this, &GitShortcutsPopover::runFinished);
    connect(&runner_, &GitShortcutRunner::runningChanged, this, &GitShortcutsPopover::followRunner);
    // runningChanged reports later changes only; a run started from an earlier popover may already
    // be going, so the state is asked for once.
    followRunner(runner_.isRunning());
}

void GitShortcutsPopover::followRunner(bool running) {
    for (GitShortcutButton* button : buttons_) {
        button->setEnabled(!running);
    }
}

void GitShortcutsPopover::runFinished(quint64 run, const QString& output) {
    // A run an earlier popover started is not this one's to show.
    if (pendingRun_ != run) {
        // Also the way out for a popover that started nothing: an empty pendingRun_ equals no run
        // number.
        return;
    }
    pendingRun_.reset();
    gitOutput_ = output;
    // A command that printed nothing clears the earlier output and folds the popover back to its
    // narrow form.
    showOutput_ = !gitOutput_.isEmpty();
    output_->setPlainText(gitOutput_);
    outputDivider_->setVisible(showOutput_);
    output_->setVisible(showOutput_);
    const int width = showOutput_ ? kWideWidth : kNarrowWidth;
    for (GitShortcutButton* button : buttons_) {
        button->setFixedWidth(width - 2 * 8);
    }
    output_->setFixedWidth(width - 2 * 8);
    // Comes after visibility and widths are set, since the layout counts visible children only.
    adjustSize();
    Q_EMIT outputChanged();
}

} // namespace tolva

#include "moc_status_bar_popovers.cpp"
