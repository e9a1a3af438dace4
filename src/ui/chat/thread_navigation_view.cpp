/*
 * Lists the current conversation's threads and branches, and builds the whole list again when the
 * conversation changes. rebuild() empties content_, makes new rows and hands over to
 * refreshAges(), which fills in the age lines and schedules its own next run. A click on a thread
 * row only tells the view model which thread to activate; the row's mark and tint are settled when
 * it is made, so a new active thread shows through new rows.
 */
#include "ui/chat/thread_navigation_view.h"

#include "engine/chat_commands.h"
#include "ui/chat/message_row_glyph.h"
#include "ui/chat/message_row_style.h"
#include "ui/chat/threaded_message_view.h"
#include "ui/kit/color.h"
#include "ui/kit/theme_manager.h"
#include "ui/kit/typography.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

namespace tolva {

namespace {

QString createdLine(Date createdAt, Date now) {
    return QStringLiteral("Created ") + elapsedText(createdAt, now) + QStringLiteral(" ago");
}

// The name over the "Created … ago" line.
QVBoxLayout* nameAndAge(const QString& name, QLabel** nameLabel, QLabel** ageLabel, QWidget* owner) {
    // The layout has no parent yet: the caller's addLayout() takes it over, while the labels
    // belong to `owner`. The age label stays empty until the row's refreshAge(). The name's width
    // hint is ignored, so a long name does not widen the row.
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    *nameLabel = MessageRowStyle::label(name, Typography::captionSemibold(), owner);
    MessageRowStyle::setForeground(**nameLabel, MessageRowStyle::resolve(Color::textPrimary(), *owner));
    (*nameLabel)->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    *ageLabel = MessageRowStyle::label(QString(), Typography::micro(), owner);
    MessageRowStyle::setForeground(**ageLabel, MessageRowStyle::fadedSecondary(*owner));
    column->addWidget(*nameLabel);
    column->addWidget(*ageLabel);
    return column;
}

} // namespace

// Gives the largest unit that fits, rounded down, and drops the rest: 90 s is "1 minute", 13 days
// are "1 week", and 364 days are "52 weeks", as there are no months and a year is 365 days flat. A
// date in the future counts as "0 seconds".
QString elapsedText(Date then, Date now) {
    const double seconds = std::max(0.0, now.secondsSince(then));
    struct Unit {
        double seconds;
        const char* one;
        const char* many;
    };
    // The order from large to small matters, since the first unit that fits wins; with minutes in
    // front, three hours would read "180 minutes".
    static constexpr Unit units[] = {
        {365 * 86400.0, "year", "years"}, {7 * 86400.0, "week", "weeks"}, {86400.0, "day", "days"},
        {3600.0, "hour", "hours"},        {60.0, "minute", "minutes"},
    };
    for (const Unit& unit : units) {
        if (seconds >= unit.seconds) {
            const auto count = static_cast<qint64>(std::floor(seconds / unit.seconds));
            return QString::number(count) + u' ' + QLatin1String(count == 1 ? unit.one : unit.many);
        }
    }
    const auto count = static_cast<qint64>(std::floor(seconds));
    return QString::number(count) + (count == 1 ? QStringLiteral(" second") : QStringLiteral(" seconds"));
}

ThreadRow::ThreadRow(ThemeManager& theme, const MessageThread& thread, bool isActive, QWidget* parent)
    : QAbstractButton(parent), theme_(theme), thread_(thread), active_(isActive) {
    setObjectName(QStringLiteral("ThreadRow"));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    // The left margin keeps the place of the dot painted in paintEvent(): 6 before it, 8 for its
    // width and 4 after it.
    row->setContentsMargins(6 + 8 + 4, 4, 6, 4);
    row->setSpacing(4);
    row->addLayout(nameAndAge(thread_.name.value_or(QStringLiteral("Thread")), &name_, &age_, this), 1);
    if (active_) {
        auto* check = new MessageRowGlyph(QStringLiteral("checkmark.circle.fill"),
                                          Typography::captionSmall().pixelSize(), this);
        check->setObjectName(QStringLiteral("activeMark"));
        check->setColor(theme.resolve(theme.palette().effectiveAccent()));
        row->addWidget(check, 0, Qt::AlignVCenter);
    }
}

// There are two fallbacks: a missing colour becomes kDefaultColor, and a colour that
// colorFromHex() gives no value for becomes the accent.
QColor ThreadRow::dotColor() const {
    // Unlike the message view, a thread without a colour is blue, not the accent.
    return colorFromHex(thread_.color.value_or(kDefaultColor))
        .value_or(theme_.resolve(theme_.palette().effectiveAccent()));
}

void ThreadRow::refreshAge(Date now) {
    age_->setText(createdLine(thread_.createdAt, now));
}

// The vertical policy is Fixed, so this hint sets the row's height: the name and age lines, the 2
// between them and the margins of 4 above and below.
QSize ThreadRow::sizeHint() const {
    return layout()->sizeHint();
}

void ThreadRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (active_) {
        QColor tint = theme_.resolve(theme_.palette().effectiveAccent());
        // Replaces the accent's own alpha, so the tint has the same strength whatever alpha the
        // accent carries.
        tint.setAlphaF(0.1);
        MessageRowStyle::paintRoundedRect(painter, QRectF(rect()), 4, tint);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(dotColor());
    // Centred on the row's height: in a row 40 high the dot spans 16 to 24.
    painter.drawEllipse(QRectF(6, height() / 2.0 - 4, 8, 8));
}

BranchRow::BranchRow(ThemeManager& theme, const MessageBranch& branch, QWidget* parent)
    : QWidget(parent), branch_(branch) {
    setObjectName(QStringLiteral("BranchRow"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 4, 6, 4);
    row->setSpacing(4);
    auto* symbol =
        new MessageRowGlyph(QStringLiteral("arrow.branch"), Typography::captionSmall().pixelSize(), this);
    symbol->setColor(MessageRowStyle::fadedSecondary(*this));
    row->addWidget(symbol, 0, Qt::AlignVCenter);
    // nameAndAge() writes through both pointers, so a local takes the name label, which this row
    // does not need again.
    QLabel* name = nullptr;
    row->addLayout(nameAndAge(branch_.name, &name, &age_, this), 1);
    Q_UNUSED(theme);
}

void BranchRow::refreshAge(Date now) {
    age_->setText(createdLine(branch_.createdAt, now));
}

ThreadNavigationView::ThreadNavigationView(ChatCommands& viewModel, ThemeManager& theme, Clock& clock,
                                           QWidget* parent)
    : QWidget(parent), viewModel_(viewModel), theme_(theme), clock_(clock) {
    setObjectName(QStringLiteral("ThreadNavigationView"));
    // The fixed label colours of the rows resolve in the theme's appearance.
    followThemeAppearance(*this, theme);
    auto* column = new QVBoxLayout(this);
    column->setSpacing(6);
    QLabel* title = MessageRowStyle::label(kTitle, Typography::heading2(), this);
    MessageRowStyle::setForeground(*title, MessageRowStyle::resolve(Color::textPrimary(), *this));
    column->addWidget(title);
    // The rows get a layout of their own so that rebuild() can empty it without touching the title
    // or the stretch below.
    content_ = new QVBoxLayout;
    content_->setSpacing(6);
    column->addLayout(content_);
    column->addStretch(1);
    connect(&viewModel_, &ChatCommands::currentConversationChanged, this, &ThreadNavigationView::rebuild);
    rebuild();
}

ThreadNavigationView::~ThreadNavigationView() = default;

void ThreadNavigationView::rebuild() {
    // Later, not now: the rebuild can run inside a click of one of the rows.
    const auto discard = [](QWidget* widget) {
        if (widget) {
            widget->hide();
            widget->deleteLater();
        }
    };
    // takeAt() hands over the item, which must then be deleted here. Deleting a layout does not
    // delete the widgets it placed, so each group is emptied first and its widgets are discarded
    // one by one. Hiding them at once keeps old rows from showing beside the new ones until the
    // event loop deletes them.
    while (QLayoutItem* item = content_->takeAt(0)) {
        if (QLayout* inner = item->layout()) {
            while (QLayoutItem* child = inner->takeAt(0)) {
                discard(child->widget());
                delete child;
            }
        }
        discard(item->widget());
        delete item;
    }
    // These lists hold plain pointers to the discarded rows; they must be empty before
    // refreshAges() walks through them again.
    threadRows_.clear();
    branchRows_.clear();
    threadsHeading_ = nullptr;
    branchesHeading_ = nullptr;
    const std::optional<Conversation>& conversation = viewModel_.currentConversation();
    if (conversation) {
        const auto heading = [this](const QString& text) {
            QLabel* label = MessageRowStyle::label(text, Typography::captionSemibold(), this);
            MessageRowStyle::setForeground(*label, MessageRowStyle::fadedSecondary(*this));
            return label;
        };
        if (!conversation->threads.isEmpty()) {
            auto* group = new QVBoxLayout;
            group->setSpacing(4);
            threadsHeading_ = heading(QStringLiteral("Threads"));
            group->addWidget(threadsHeading_);
            for (const MessageThread& thread : conversation->threads) {
                auto* row = new ThreadRow(theme_, thread, conversation->activeThreadId == thread.id, this);
                // The id is captured by value because `thread` refers into the conversation and
                // ends with the loop step, long before a click.
                connect(row, &QAbstractButton::clicked, this,
                        [this, id = thread.id] { viewModel_.setActiveThread(id); });
                threadRows_.append(row);
                group->addWidget(row);
            }
            content_->addLayout(group);
        }
        if (!conversation->branches.isEmpty()) {
            auto* group = new QVBoxLayout;
            group->setSpacing(4);
            branchesHeading_ = heading(QStringLiteral("Branches"));
            group->addWidget(branchesHeading_);
            for (const MessageBranch& branch : conversation->branches) {
                auto* row = new BranchRow(theme_, branch, this);
                branchRows_.append(row);
                group->addWidget(row);
            }
            content_->addLayout(group);
        }
    }
    refreshAges();
}

// The clock is read once, so all rows are measured against the same moment. Storing the new timer
// replaces the one before, so a call from rebuild() restarts the wait instead of adding a second
// chain of refreshes.
void ThreadNavigationView::refreshAges() {
    const Date now = clock_.now();
    for (ThreadRow* row : threadRows_) {
        row->refreshAge(now);
    }
    for (BranchRow* row : branchRows_) {
        row->refreshAge(now);
    }
    ageTimer_ = clock_.schedule(kAgeRefresh, [this] { refreshAges(); });
}

} // namespace tolva

#include "moc_thread_navigation_view.cpp"
