/*
 * Shows a long list while keeping widgets only for the entries near the viewport. setEntries
 * empties the slots in built_, which run parallel to entries_, and place fills them again through
 * the factory and drops widgets that have moved out of range. Scrolling, resizing and showing all
 * lead to place. Every entry of a kind gets the same height, taken from the first widget built of
 * that kind, so positions can be added up without building the rest.
 */
#include "ui/sidebar/conversation_list_view.h"

#include <QEvent>
#include <QScrollBar>
#include <algorithm>

namespace tolva {

namespace {

// Until the first of a kind is built.
constexpr int kAssumedHeaderHeight = 20;
constexpr int kAssumedRowHeight = 32;

} // namespace

ConversationListView::ConversationListView(Factory factory, QWidget* parent)
    : QScrollArea(parent), factory_(std::move(factory)), page_(new QWidget) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    page_->setAutoFillBackground(false);
    setWidget(page_);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &ConversationListView::place);
}

// Old widgets are dropped before assign overwrites the slots; otherwise they would stay on the
// page with nothing tracking them. Measured heights carry over to the new entries.
void ConversationListView::setEntries(QList<Entry> entries) {
    for (QWidget*& widget : built_) {
        drop(widget);
    }
    entries_ = std::move(entries);
    built_.assign(static_cast<std::size_t>(entries_.size()), nullptr);
    place();
}

QList<QWidget*> ConversationListView::builtWidgets() const {
    QList<QWidget*> widgets;
    for (QWidget* widget : built_) {
        if (widget) {
            widgets.append(widget);
        }
    }
    return widgets;
}

int ConversationListView::heightOf(Entry::Kind kind) const {
    if (kind == Entry::Kind::header) {
        return headerHeight_ > 0 ? headerHeight_ : kAssumedHeaderHeight;
    }
    return rowHeight_ > 0 ? rowHeight_ : kAssumedRowHeight;
}

// Only the first widget of a kind is measured. The minimum of 1 keeps 0 free to mean "not measured
// yet", even when the size hint is empty or invalid.
void ConversationListView::measure(QWidget& widget, Entry::Kind kind) {
    int& height = kind == Entry::Kind::header ? headerHeight_ : rowHeight_;
    if (height == 0) {
        height = std::max(1, widget.sizeHint().height());
    }
}

// Clears the caller's slot, so place sees the entry as unbuilt and can ask the factory again.
// Hiding takes effect at once, while deletion waits for the event loop.
void ConversationListView::drop(QWidget*& widget) {
    if (!widget) {
        return;
    }
    // Later: the widget may be the one whose click led here.
    widget->hide();
    widget->deleteLater();
    widget = nullptr;
}

void ConversationListView::place() {
    // Changing the page height or a widget's geometry can move the scroll bar or resize the view,
    // which calls back here. A nested run would alter the slots in the middle of the walk.
    if (placing_) {
        return;
    }
    placing_ = true;
    // Building the first of a kind can change the heights, and so what is in view.
    for (int pass = 0; pass < 2; ++pass) {
        const int header = heightOf(Entry::Kind::header);
        const int row = heightOf(Entry::Kind::row);
        int total = kMargins.top() + kMargins.bottom();
        for (const Entry& entry : entries_) {
            total += (entry.kind == Entry::Kind::header ? header : row) + kSpacing;
        }
        page_->setMinimumHeight(total);

        const int viewportHeight =
            viewport()->height() > 0 && isVisible() ? viewport()->height() : kUnlaidViewportHeight;
        const int from = verticalScrollBar()->value() - kOverscan;
        const int to = verticalScrollBar()->value() + viewportHeight + kOverscan;
        const int width = std::max(0, viewport()->width() - kMargins.left() - kMargins.right());
        // Each height changes only once, from 0 to a positive number, so comparing the sums is
        // enough to notice a new measurement. If a first row measures 40 instead of the assumed
        // 32, the second pass moves the rows below it.
        const int measured = headerHeight_ + rowHeight_;
        int top = kMargins.top();
        for (qsizetype i = 0; i < entries_.size(); ++i) {
            const Entry& entry = entries_.at(i);
            const int height = entry.kind == Entry::Kind::header ? header : row;
            QWidget*& widget = built_[static_cast<std::size_t>(i)];
            // Both edges count as near. With from at 100, a row 32 high is kept when its top is 68
            // and dropped when it is 60.
            const bool near = top + height >= from && top <= to;
            if (near && !widget) {
                widget = factory_(entry, page_);
                // The factory may return null; the slot then stays empty and is tried again on the
                // next pass.
                if (widget) {
                    measure(*widget, entry.kind);
                }
            } else if (!near && widget) {
                drop(widget);
            }
            if (widget) {
                widget->setGeometry(kMargins.left(), top, width, height);
                widget->show();
            }
            top += height + kSpacing;
        }
        if (headerHeight_ + rowHeight_ == measured) {
            break;
        }
    }
    placing_ = false;
}

void ConversationListView::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    place();
}

bool ConversationListView::viewportEvent(QEvent* event) {
    const bool handled = QScrollArea::viewportEvent(event);
    if (event->type() == QEvent::Show) {
        place();
    }
    return handled;
}

} // namespace tolva

#include "moc_conversation_list_view.cpp"
