/*
 * Draws the terminal panel in its own fixed dark colours and turns keys and clicks into calls on
 * the terminal service. The service holds the sessions, the active index and the unsent input
 * text; the panel keeps only widgets and reads that state again when the service signals a change.
 * Typed text goes to the service on each edit, Return runs it, and output comes back through the
 * list model, whose growth scrolls the list to its end. A session change passes through one
 * handler that picks the empty or session page, points the model at the active session and queues
 * a rebuild of the tabs. The pages must exist before that handler first runs, because it uses
 * their widgets without null checks.
 */
#include "ui/panels/inline_terminal_view.h"

#include "ui/kit/icon_map.h"
#include "ui/kit/spinner.h"
#include "ui/kit/typography.h"
#include "ui/panels/terminal_output_model.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

namespace tolva {

namespace TerminalColors {
QColor background() {
    return QColor::fromRgbF(0.11F, 0.11F, 0.13F);
}
QColor inputBackground() {
    return QColor::fromRgbF(0.09F, 0.09F, 0.11F);
}
QColor tabBarBackground() {
    return QColor::fromRgbF(0.14F, 0.14F, 0.16F);
}
QColor activeTabBackground() {
    return QColor::fromRgbF(0.20F, 0.20F, 0.22F);
}
QColor textPrimary() {
    return QColor::fromRgbF(0.85F, 0.85F, 0.85F);
}
QColor textMuted() {
    return QColor::fromRgbF(0.50F, 0.50F, 0.54F);
}
QColor promptUser() {
    return QColor::fromRgbF(0.35F, 0.78F, 0.98F);
}
QColor promptDir() {
    return QColor::fromRgbF(0.40F, 0.85F, 0.55F);
}
QColor promptSymbol() {
    return QColor::fromRgbF(0.85F, 0.85F, 0.85F);
}
QColor errorText() {
    return QColor::fromRgbF(0.95F, 0.40F, 0.40F);
}
QColor runningDot() {
    return QColor::fromRgbF(0.30F, 0.85F, 0.45F);
}
// White at 6 percent opacity, so a separator slightly lightens whatever its parent painted below
// it instead of having a colour of its own.
QColor border() {
    return QColor::fromRgbF(1.0F, 1.0F, 1.0F, 0.06F);
}
} // namespace TerminalColors

namespace {

using Kind = TerminalLine::Kind;
// Also bounds how long one glide follows a growing scroll range, since the glide is deleted when
// it stops.
constexpr int kScrollDurationMs = 100;

QFont monospaced(double size, QFont::Weight weight = QFont::Normal, bool italic = false) {
    QFont font = Typography::systemMonospacedFont(size);
    font.setWeight(weight);
    font.setItalic(italic);
    return font;
}

// Starts from the default palette and overrides only the roles listed here. Both background roles
// are set because plain widgets paint Window while item views and line edits paint Base.
QPalette darkPalette(const QColor& background, const QColor& text) {
    QPalette palette;
    for (const QPalette::ColorRole role : {QPalette::Window, QPalette::Base}) {
        palette.setColor(role, background);
    }
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(role, text);
    }
    // A factor of 160 multiplies the colour's HSV value by 1.6: the tab colour's brightest channel
    // of 0.22 becomes about 0.35, which keeps selected rows visible on the dark background.
    palette.setColor(QPalette::Highlight, TerminalColors::activeTabBackground().lighter(160));
    palette.setColor(QPalette::HighlightedText, TerminalColors::textPrimary());
    return palette;
}

// A plain child widget paints no background by itself, so the palette alone would have no visible
// effect; auto-fill makes Qt paint the Window role before the widget's own painting.
void fill(QWidget& widget, const QColor& background) {
    widget.setAutoFillBackground(true);
    widget.setPalette(darkPalette(background, TerminalColors::textPrimary()));
}

// The four parts of a prompt: user, ":", folder, " $".
struct PromptParts {
    QString user;
    QString folder;

    // The one place that fixes the order and colours of the parts. Painting and width measurement
    // both walk this list, so a part added here is drawn and given room as well.
    QList<std::pair<QString, QColor>> pieces() const {
        return {{user, TerminalColors::promptUser()},
                {QStringLiteral(":"), TerminalColors::textMuted()},
                {folder, TerminalColors::promptDir()},
                {QStringLiteral(" $"), TerminalColors::promptSymbol()}};
    }
    // With user "ann", home "/home/ann" and cwd "/home/ann/src", the pieces join to "ann:~/src $".
    static PromptParts of(const QString& cwd) {
        return {TerminalService::userName(), InlineTerminalView::promptFolder(cwd, QDir::homePath())};
    }
};

// Draws the prompt at `origin` (baseline left); the width it took.
int paintPrompt(QPainter& painter, QPoint origin, const PromptParts& parts) {
    // The delegate shares this painter with the rest of the list, so the font and pen set below
    // must not leak out.
    painter.save();
    painter.setFont(monospaced(12, QFont::Medium));
    const QFontMetrics metrics(painter.font());
    int x = origin.x();
    for (const auto& [text, color] : parts.pieces()) {
        painter.setPen(color);
        painter.drawText(QPoint(x, origin.y()), text);
        // Each piece starts where the previous one's advance ended; the sum becomes the returned
        // width, which the delegate uses to place the command text.
        x += metrics.horizontalAdvance(text);
    }
    painter.restore();
    return x - origin.x();
}

QToolButton* iconButton(const QString& symbol, int pixelSize, const QColor& color, const QString& help,
                        QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIcon(QIcon(IconMap::tinted(symbol, pixelSize, color)));
    button->setIconSize(QSize(pixelSize, pixelSize));
    button->setToolTip(help);
    button->setCursor(Qt::PointingHandCursor);
    // Removes the native frame and hover background, so just the tinted icon shows on the dark
    // bar.
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    return button;
}

QWidget* separator(QWidget* parent) {
    auto* line = new QWidget(parent);
    line->setFixedHeight(1);
    fill(*line, TerminalColors::border());
    return line;
}

// One row of the scroll-back, in the colour and font of its kind.
class TerminalLineDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Paints the whole row itself and never calls the base class, so selection highlight, prompt
    // and text all have to be drawn here. Font and padding must be the ones sizeHint() used, or
    // text would no longer fit its row.
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const auto kind = static_cast<Kind>(index.data(TerminalOutputModel::kindRole).toInt());
        if (option.state.testFlag(QStyle::State_Selected)) {
            // Fills the unpadded rectangle, so the highlights of adjacent selected rows meet
            // without gaps.
            painter->fillRect(option.rect, option.palette.highlight());
        }
        const QRect area = option.rect.adjusted(0, padding(kind), 0, -padding(kind));
        const QFont font = fontOf(kind);
        // drawText() with a point takes the baseline, not the top edge, hence the added ascent.
        const int baseline = area.top() + QFontMetrics(font).ascent();
        int x = area.left();
        // Command rows carry the folder stored with that row, so older prompts in the scroll-back
        // need not match the input row's current one. A row without a folder shows "~".
        if (kind == Kind::command) {
            const QVariant cwd = index.data(TerminalOutputModel::cwdRole);
            x += paintPrompt(*painter, QPoint(x, baseline),
                             PromptParts::of(cwd.isNull() ? u"~"_qs : cwd.toString()));
            // The prompt ends in "$" with no trailing space, so one space width is added before
            // the command.
            x += QFontMetrics(font).horizontalAdvance(u' ');
        }
        painter->save();
        painter->setFont(font);
        painter->setPen(colorOf(kind));
        painter->drawText(QPoint(x, baseline), index.data(Qt::DisplayRole).toString());
        painter->restore();
    }

    // The width of 1 is a placeholder: long lines never widen the list and are cut off at its
    // edge, as paint() does not wrap. The height is one text line plus padding on both sides, so a
    // command row is 2 pixels taller than its font and a status row 4.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
        const auto kind = static_cast<Kind>(index.data(TerminalOutputModel::kindRole).toInt());
        return {1, QFontMetrics(fontOf(kind)).height() + 2 * padding(kind)};
    }

private:
    static QFont fontOf(Kind kind) {
        return kind == Kind::status ? monospaced(11, QFont::Normal, true) : monospaced(12);
    }
    static QColor colorOf(Kind kind) {
        switch (kind) {
        case Kind::stderr:
            return TerminalColors::errorText();
        case Kind::status:
            return TerminalColors::textMuted();
        case Kind::command:
        case Kind::stdout:
            break;
        }
        // Commands and ordinary output share the primary colour. The switch has no default label,
        // so a compiler can warn when a new kind is left out.
        return TerminalColors::textPrimary();
    }
    static int padding(Kind kind) {
        switch (kind) {
        case Kind::command:
            return 1;
        case Kind::status:
            return 2;
        case Kind::stdout:
        case Kind::stderr:
            break;
        }
        return 0;
    }
};

// The tab of one session: running dot, icon, title and, with more than one
// session, a close button.
class TerminalTab final : public QAbstractButton {
public:
    // Everything shown is a snapshot of the session at construction. There are no setters, so a
    // changed title, running state or active tab appears only once rebuildTabs() creates a new
    // tab.
    TerminalTab(const TerminalSession& session, bool active, bool closable, QWidget* parent)
        : QAbstractButton(parent), active_(active) {
        setObjectName(QStringLiteral("TerminalTab"));
        setCursor(Qt::PointingHandCursor);
        const QColor color = active ? TerminalColors::textPrimary() : TerminalColors::textMuted();
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(10, 5, 10, 5);
        row->setSpacing(5);
        if (session.isRunning) {
            auto* dot = new QLabel(this);
            dot->setObjectName(QStringLiteral("RunningDot"));
            dot->setFixedSize(5, 5);
            dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 2px;")
                                   .arg(TerminalColors::runningDot().name()));
            row->addWidget(dot);
        }
        auto* icon = new QLabel(this);
        icon->setPixmap(IconMap::tinted(QStringLiteral("terminal"), 9, color));
        row->addWidget(icon);
        auto* title = new QLabel(session.title, this);
        // Without this a title containing markup would be detected as rich text and rendered
        // instead of shown literally.
        title->setTextFormat(Qt::PlainText);
        QFont font = QApplication::font();
        font.setPixelSize(11);
        font.setWeight(active ? QFont::Medium : QFont::Normal);
        title->setFont(font);
        title->setPalette(darkPalette(Qt::transparent, color));
        row->addWidget(title);
        // The close button is a real child button and takes its own clicks, so closing a tab does
        // not also emit the tab's clicked(). Clicks on the labels fall through to the tab.
        if (closable) {
            close_ = iconButton(QStringLiteral("xmark"), 7, TerminalColors::textMuted(), {}, this);
            close_->setObjectName(QStringLiteral("CloseTab"));
            row->addWidget(close_);
        }
    }

    QToolButton* closeButton() const { return close_; }
    QSize sizeHint() const override { return layout()->sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        // An inactive tab paints nothing and lets the tab bar's background show through.
        if (active_) {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(TerminalColors::activeTabBackground());
            painter.drawRoundedRect(rect(), 5, 5);
        }
    }

private:
    bool active_;
    // Stays null when the tab is not closable; callers must check closeButton() before connecting
    // to it.
    QToolButton* close_ = nullptr;
};

} // namespace

// The prompt of the input row.
class TerminalPromptView final : public QWidget {
public:
    explicit TerminalPromptView(QWidget* parent) : QWidget(parent) {
        // Fixed in both directions, so the prompt takes exactly its sizeHint() and the input field
        // gets the remaining width.
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    void setFolder(const QString& cwd) {
        parts_ = PromptParts::of(cwd);
        // A different folder changes the prompt's width as well as its text: updateGeometry()
        // makes the layout ask for sizeHint() again, and update() repaints. Without the first, a
        // longer folder would be cut off.
        updateGeometry();
        update();
    }
    QString text() const {
        QString text;
        for (const auto& piece : parts_.pieces()) {
            text += piece.first;
        }
        return text;
    }
    QSize sizeHint() const override {
        // Must be the same font that paintPrompt() sets, otherwise the reserved width would not
        // match the drawn text.
        const QFontMetrics metrics(monospaced(12, QFont::Medium));
        return {metrics.horizontalAdvance(text()) + 1, metrics.height()};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::TextAntialiasing);
        paintPrompt(painter, QPoint(0, QFontMetrics(monospaced(12, QFont::Medium)).ascent()), parts_);
    }

private:
    PromptParts parts_;
};

InlineTerminalView::InlineTerminalView(TerminalService& service, std::function<QString()> workingDirectory,
                                       QWidget* parent)
    : QWidget(parent), service_(service), workingDirectory_(std::move(workingDirectory)),
      model_(new TerminalOutputModel(service, this)) {
    setObjectName(QStringLiteral("InlineTerminalView"));
    fill(*this, TerminalColors::background());
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(makeTabBar());
    column->addWidget(separator(this));
    content_ = new QStackedWidget(this);
    // Page order matters: index 0 is the empty state and index 1 the session page.
    // followActiveSession() and showsEmptyState() use these numbers directly.
    content_->addWidget(makeEmptyState());
    content_->addWidget(makeSessionPage());
    column->addWidget(content_, 1);

    connect(&service_, &TerminalService::sessionsChanged, this, &InlineTerminalView::followActiveSession);
    connect(&service_, &TerminalService::activeSessionIndexChanged, this,
            &InlineTerminalView::followActiveSession);
    connect(&service_, &TerminalService::commandInputChanged, this, [this] {
        // Typing sends the text to the service, which can signal back with the same text. Setting
        // it again would move the cursor to the end in the middle of an edit, so only a real
        // difference, such as a recalled command, is applied.
        if (input_->text() != service_.commandInput()) {
            input_->setText(service_.commandInput());
        }
    });
    connect(model_, &TerminalOutputModel::rowCountChanged, this, &InlineTerminalView::scrollToBottom);
    // Restores text left unsent in the service by an earlier panel. The signals report later
    // changes only, so the initial input and session state are pulled by hand here.
    input_->setText(service_.commandInput());
    followActiveSession();
}

// An empty home disables the abbreviation; without that check every absolute path would count as
// inside "/" and gain a "~".
QString InlineTerminalView::promptFolder(const QString& path, const QString& home) {
    if (home.isEmpty()) {
        return path;
    }
    if (path == home) {
        return QStringLiteral("~");
    }
    const QString inside = home.endsWith(u'/') ? home : home + u'/';
    // The slash stays in the result: for home "/home/ann", `inside` has 10 characters, so
    // "/home/ann/src" is cut from position 9 and gives "~/src". Comparing with the trailing slash
    // is what keeps "/home/ann2" whole.
    return path.startsWith(inside) ? u'~' + path.mid(inside.size() - 1) : path;
}

bool InlineTerminalView::showsEmptyState() const {
    return content_->currentIndex() == 0;
}

QWidget* InlineTerminalView::makeTabBar() {
    tabBar_ = new QWidget(this);
    tabBar_->setObjectName(QStringLiteral("TerminalTabBar"));
    fill(*tabBar_, TerminalColors::tabBarBackground());
    auto* bar = new QHBoxLayout(tabBar_);
    bar->setContentsMargins(0, 6, 0, 6);
    bar->setSpacing(0);

    auto* strip = new QScrollArea(tabBar_);
    strip->setFrameShape(QFrame::NoFrame);
    strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Lets the tab holder grow to the strip's full width, so the trailing stretch can push the
    // tabs to the left.
    strip->setWidgetResizable(true);
    auto* tabs = new QWidget(strip);
    fill(*tabs, TerminalColors::tabBarBackground());
    tabRow_ = new QHBoxLayout(tabs);
    tabRow_->setContentsMargins(8, 0, 8, 0);
    tabRow_->setSpacing(2);
    // This stretch must remain the last item of the row: rebuildTabs() removes everything in front
    // of it and inserts before it.
    tabRow_->addStretch(1);
    strip->setWidget(tabs);
    strip->setFixedHeight(26);
    // Only the strip stretches, so many tabs scroll within it while the interrupt and clear
    // buttons keep their place at the right.
    bar->addWidget(strip, 1);

    auto* actions = new QHBoxLayout;
    actions->setContentsMargins(0, 0, 10, 0);
    actions->setSpacing(6);
    interrupt_ = iconButton(QStringLiteral("stop.circle.fill"), 12, TerminalColors::errorText(),
                            QStringLiteral("Interrupt (Ctrl+C)"), tabBar_);
    interrupt_->setObjectName(QStringLiteral("InterruptButton"));
    connect(interrupt_, &QAbstractButton::clicked, &service_, &TerminalService::interruptActive);
    actions->addWidget(interrupt_);
    auto* clear = iconButton(QStringLiteral("trash"), 11, TerminalColors::textMuted(),
                             QStringLiteral("Clear"), tabBar_);
    clear->setObjectName(QStringLiteral("ClearButton"));
    connect(clear, &QAbstractButton::clicked, &service_, &TerminalService::clearActive);
    actions->addWidget(clear);
    bar->addLayout(actions);
    return tabBar_;
}

QWidget* InlineTerminalView::makeEmptyState() {
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("TerminalEmptyState"));
    fill(*page, TerminalColors::background());
    auto* column = new QVBoxLayout(page);
    column->setSpacing(12);
    column->addStretch(1);
    auto* icon = new QLabel(page);
    icon->setPixmap(IconMap::tinted(QStringLiteral("terminal.fill"), 32, TerminalColors::textMuted()));
    icon->setAlignment(Qt::AlignCenter);
    column->addWidget(icon);
    const auto label = [page](const QString& text, int size, QFont::Weight weight, const QColor& color) {
        auto* shown = new QLabel(text, page);
        QFont font = QApplication::font();
        font.setPixelSize(size);
        font.setWeight(weight);
        shown->setFont(font);
        shown->setAlignment(Qt::AlignCenter);
        shown->setPalette(darkPalette(TerminalColors::background(), color));
        return shown;
    };
    column->addWidget(label(QStringLiteral("Terminal"), 14, QFont::DemiBold, TerminalColors::textPrimary()));
    column->addWidget(label(QStringLiteral("Press Ctrl+T or click + to open a session"), 12, QFont::Normal,
                            TerminalColors::textMuted()));
    auto* button = new QToolButton(page);
    button->setObjectName(QStringLiteral("NewTerminalButton"));
    button->setText(QStringLiteral("New Terminal"));
    button->setIcon(QIcon(IconMap::tinted(QStringLiteral("plus"), 12, TerminalColors::promptUser())));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setCursor(Qt::PointingHandCursor);
    QColor tint = TerminalColors::promptUser();
    tint.setAlphaF(0.12F);
    // The text colour is written as plain RGB, but the background needs the HexArgb form, since
    // the default name() would drop the alpha and give a solid fill.
    button->setStyleSheet(
        QStringLiteral("QToolButton { color: %1; background: %2; border: none; border-radius: 6px;"
                       " padding: 5px 10px; font-weight: 500; }")
            .arg(TerminalColors::promptUser().name(), tint.name(QColor::HexArgb)));
    connect(button, &QAbstractButton::clicked, this, &InlineTerminalView::newSession);
    column->addWidget(button, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return page;
}

QWidget* InlineTerminalView::makeSessionPage() {
    auto* page = new QWidget(this);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The list's padding: the scroll bar stays at the panel's edge.
    auto* outputArea = new QWidget(page);
    fill(*outputArea, TerminalColors::background());
    auto* outputPadding = new QVBoxLayout(outputArea);
    outputPadding->setContentsMargins(12, 8, 0, 8);
    output_ = new QListView(outputArea);
    outputPadding->addWidget(output_);
    output_->setObjectName(QStringLiteral("TerminalOutput"));
    output_->setModel(model_);
    output_->setItemDelegate(new TerminalLineDelegate(output_));
    // Row heights depend on the line's kind, so the view must not assume that the first row's
    // height fits all.
    output_->setUniformItemSizes(false);
    output_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    output_->setFrameShape(QFrame::NoFrame);
    output_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    output_->setPalette(darkPalette(TerminalColors::background(), TerminalColors::textPrimary()));
    // The filter sits on both the list and the input field, so the panel's shortcuts work with the
    // focus in either one; handleKey() tells them apart by the watched object.
    output_->installEventFilter(this);
    column->addWidget(outputArea, 1);

    auto* inputRow = new QWidget(page);
    inputRow->setObjectName(QStringLiteral("TerminalInputRow"));
    fill(*inputRow, TerminalColors::inputBackground());
    auto* row = new QHBoxLayout(inputRow);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(6);
    prompt_ = new TerminalPromptView(inputRow);
    row->addWidget(prompt_);
    input_ = new QLineEdit(inputRow);
    input_->setObjectName(QStringLiteral("TerminalInput"));
    input_->setFrame(false);
    input_->setFont(monospaced(12));
    input_->setPalette(darkPalette(TerminalColors::inputBackground(), TerminalColors::textPrimary()));
    input_->installEventFilter(this);
    // textEdited fires for user edits only, not for setText() or clear(), so text coming from the
    // service is not sent back to it.
    connect(input_, &QLineEdit::textEdited, &service_, &TerminalService::setCommandInput);
    connect(input_, &QLineEdit::returnPressed, this, &InlineTerminalView::submit);
    row->addWidget(input_, 1);
    spinner_ = new Spinner(Spinner::kSmallSide * 7 / 10, inputRow);
    spinner_->setColor(TerminalColors::textMuted());
    row->addWidget(spinner_);
    column->addWidget(separator(page));
    column->addWidget(inputRow);
    return page;
}

// Replaces all tabs instead of updating them. It deletes widgets at once, so it must not run
// inside a signal from one of those tabs; followActiveSession() queues it for that reason. Several
// queued calls are harmless, as each builds from the service's state at that moment.
void InlineTerminalView::rebuildTabs() {
    while (tabRow_->count() > 1) {
        QLayoutItem* item = tabRow_->takeAt(0);
        // A layout item does not own its widget, so the two are deleted separately.
        delete item->widget();
        delete item;
    }
    const QList<TerminalSession>& sessions = service_.sessions();
    int position = 0;
    for (int index = 0; index < sessions.size(); ++index) {
        // A close button appears from two sessions upwards, so the last remaining session cannot
        // be closed from its tab.
        auto* tab = new TerminalTab(sessions[index], index == service_.activeSessionIndex(),
                                    sessions.size() >= 2, tabRow_->parentWidget());
        // The handlers capture the tab's position, not a session id, so a change in the session
        // list has to be followed by a rebuild to keep positions and sessions matched.
        connect(tab, &QAbstractButton::clicked, this,
                [this, index] { service_.setActiveSessionIndex(index); });
        if (QToolButton* close = tab->closeButton()) {
            connect(close, &QAbstractButton::clicked, this, [this, index] { service_.closeSession(index); });
        }
        tabRow_->insertWidget(position++, tab);
    }
    auto* plus = iconButton(QStringLiteral("plus"), 10, TerminalColors::textMuted(),
                            QStringLiteral("New terminal"), tabRow_->parentWidget());
    plus->setObjectName(QStringLiteral("NewSessionButton"));
    plus->setFixedSize(26, 26);
    connect(plus, &QAbstractButton::clicked, this, &InlineTerminalView::newSession);
    // With two sessions the tabs take positions 0 and 1, the plus button 2, and the stretch moves
    // to 3.
    tabRow_->insertWidget(position, plus);
}

// Brings all session-dependent widgets in line with the service; it handles both session signals
// and the first fill from the constructor. The tabs lag behind the rest until the event loop
// delivers the queued rebuild.
void InlineTerminalView::followActiveSession() {
    // Rebuilt from a queued call: a tab's own click may have led here.
    QMetaObject::invokeMethod(this, &InlineTerminalView::rebuildTabs, Qt::QueuedConnection);
    const TerminalSession* active = service_.activeSession();
    const bool running = active && active->isRunning;
    interrupt_->setVisible(running);
    spinner_->setVisible(running);
    if (!active) {
        content_->setCurrentIndex(0);
        // An empty id detaches the model from the former session, so the hidden list does not keep
        // following it.
        model_->setSession({});
        return;
    }
    content_->setCurrentIndex(1);
    prompt_->setFolder(active->workingDirectory);
    model_->setSession(active->id);
}

void InlineTerminalView::submit() {
    const QString command = input_->text();
    // Only a truly empty line is ignored; the text is not trimmed, so a line of spaces is still
    // handed to the service.
    if (command.isEmpty()) {
        return;
    }
    service_.runCommand(command);
    // Clears the service's stored draft as well as the field. If just the field were cleared, the
    // sent command would reappear as unsent text when a new panel reads it.
    service_.setCommandInput(QString());
    input_->clear();
}

void InlineTerminalView::newSession() {
    // The folder callback may be unset; calling an empty std::function would throw, so a null
    // string is passed instead.
    service_.createSession(workingDirectory_ ? workingDirectory_() : QString());
    input_->setFocus();
}

// Runs on every row count change, even if the user has scrolled up. No start value is set, so the
// glide begins at the bar's current position.
void InlineTerminalView::scrollToBottom() {
    QScrollBar* bar = output_->verticalScrollBar();
    auto* glide = new QPropertyAnimation(bar, "value", bar);
    glide->setDuration(kScrollDurationMs);
    glide->setEasingCurve(QEasingCurve::OutCubic);
    glide->setEndValue(bar->maximum());
    glide->start(QAbstractAnimation::DeleteWhenStopped);
    // The range grows once the new rows are laid out: the end follows it.
    connect(bar, &QScrollBar::rangeChanged, glide,
            [glide](int, int maximum) { glide->setEndValue(maximum); });
}

void InlineTerminalView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Runs each time the panel is shown, so a session is created only when there is none;
    // returning to existing sessions just restores the focus.
    if (service_.sessions().isEmpty()) {
        newSession();
    }
    input_->setFocus();
}

// Qt sends ShortcutOverride before it looks for a matching shortcut, and accepting that event
// makes the key arrive as an ordinary KeyPress. Both types therefore go through handleKey(), which
// acts on the press alone so that nothing happens twice.
bool InlineTerminalView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
        if (handleKey(watched, static_cast<QKeyEvent&>(*event))) {
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool InlineTerminalView::handleKey(QObject* watched, QKeyEvent& key) {
    // An exact comparison: Ctrl+Shift+C or Ctrl+Alt+T do not count and pass through to the widget.
    const bool control = key.modifiers() == Qt::ControlModifier;
    const bool press = key.type() == QEvent::KeyPress;
    if (control && key.key() == Qt::Key_T) {
        // Ours while the panel has the focus, ahead of any window shortcut.
        key.accept();
        if (press) {
            newSession();
        }
        return true;
    }
    if (control && key.key() == Qt::Key_C) {
        const bool copiesInput = watched == input_ && input_->hasSelectedText();
        const bool copiesOutput = watched == output_ && output_->selectionModel()->hasSelection();
        // Left unhandled so that the line edit does its own copy. This is tested before accept(),
        // and input selection wins over interrupting the command.
        if (copiesInput) {
            return false;
        }
        key.accept();
        if (press && copiesOutput) {
            QStringList lines;
            QModelIndexList rows = output_->selectionModel()->selectedRows();
            // selectedRows() promises no particular order, and selecting upwards could otherwise
            // copy lines out of sequence. Sorting restores the order on screen.
            std::sort(rows.begin(), rows.end());
            for (const QModelIndex& row : rows) {
                lines.append(row.data(Qt::DisplayRole).toString());
            }
            // Copies the stored text of each row, so a command line is copied without its painted
            // prompt.
            QApplication::clipboard()->setText(lines.join(u'\n'));
        } else if (press) {
            // Reached with no selection in the focused widget. A selection in the list does not
            // block the interrupt while the focus is in the input field, because each selection
            // counts only for its own widget.
            service_.interruptActive();
        }
        return true;
    }
    // Limited to the input field without modifiers, so the arrows still move through the output
    // list when that has the focus.
    if (watched == input_ && key.modifiers() == Qt::NoModifier &&
        (key.key() == Qt::Key_Up || key.key() == Qt::Key_Down)) {
        if (press) {
            key.key() == Qt::Key_Up ? service_.recallPreviousCommand() : service_.recallNextCommand();
        }
        // True for the press only, which keeps the line edit from seeing a key already used for
        // recall; the override event goes on to normal handling.
        return press;
    }
    return false;
}

} // namespace tolva

#include "moc_inline_terminal_view.cpp"
