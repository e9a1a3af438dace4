#include "ui/chat/markdown_text_view.h"

#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace tolva {

namespace {

// Stacks only grow or shrink at their bottom edge: a resize needs no repaint of
// what was already on screen, only of the newly shown strip.
QVBoxLayout* stackLayout(QWidget* owner) {
    owner->setAttribute(Qt::WA_StaticContents);
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

} // namespace

// The block slots in pages of a fixed number of blocks. Laying out a stack
// visits every item in it, so one flat stack would make each update of the last
// block cost as much as the whole answer; this way it lays out one page and the
// short list of pages.
class MarkdownTextView::BlockColumn {
public:
    static constexpr qsizetype kPageSize = 32;

    explicit BlockColumn(QWidget* owner) : layout_(stackLayout(owner)), owner_(owner) {
        layout_->setAlignment(Qt::AlignTop);
    }

    void append(QWidget* slot) {
        if (count_ % kPageSize == 0) {
            auto* page = new QWidget(owner_);
            stackLayout(page);
            layout_->addWidget(page);
            pages_.push_back(page);
        }
        pages_.back()->layout()->addWidget(slot);
        ++count_;
    }

    void replace(QWidget* old, QWidget* slot, qsizetype index) {
        delete pages_[index / kPageSize]->layout()->replaceWidget(old, slot);
        delete old;
    }

    void removeLast(QWidget* slot) {
        delete slot;
        --count_;
        if (count_ % kPageSize == 0) {
            delete pages_.back();
            pages_.pop_back();
        }
    }

private:
    QVBoxLayout* layout_;
    QWidget* owner_;
    std::vector<QWidget*> pages_;
    qsizetype count_ = 0;
};

MarkdownTextView::MarkdownTextView(const QString& text, BlockViewContext context, QWidget* parent, Clock& clock)
    : QWidget(parent), context_(std::move(context)), clock_(clock), text_(text),
      column_(std::make_unique<BlockColumn>(this)) {
    Q_ASSERT(context_.theme != nullptr);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);

    // Sections open into a view like this one; the copy of the context they get
    // has no section maker of its own, the new view sets it again.
    BlockViewContext nested = context_;
    nested.nestedMarkdownView = nullptr;
    context_.nestedMarkdownView = [nested, &clock](const QString& markdown) -> std::unique_ptr<QWidget> {
        return std::make_unique<MarkdownTextView>(markdown, nested, nullptr, clock);
    };

    connect(&parseWatcher_, &QFutureWatcherBase::finished, this, &MarkdownTextView::parseFinished);
    if (!text_.isEmpty()) {
        startParse();
    }
}

// The watcher goes with the view; a parse still running finishes on its own
// copies and its result is dropped.
MarkdownTextView::~MarkdownTextView() = default;

QWidget* MarkdownTextView::blockView(qsizetype index) const {
    return index >= 0 && index < static_cast<qsizetype>(entries_.size()) ? entries_[index].view : nullptr;
}

void MarkdownTextView::setText(const QString& text) {
    if (text == text_) {
        return;
    }
    const bool grew = text.size() > text_.size() && text.startsWith(text_);
    text_ = text;
    if (grew) {
        scheduleStreamingParse();
        return;
    }
    streamingTimer_.reset();
    startParse();
}

// A rest that is not restarted by further growth: a plain trailing wait would
// never run out while chunks arrive faster than it, and the answer would only
// appear once the stream stopped.
void MarkdownTextView::scheduleStreamingParse() {
    if (streamingTimer_ && streamingTimer_->isPending()) {
        return;
    }
    streamingTimer_ = clock_.schedule(kStreamingRest, [this] { startParse(); });
}

void MarkdownTextView::startParse() {
    // A change while a parse runs is picked up when it lands.
    if (parsing_ || text_ == renderedText_) {
        return;
    }
    parsing_ = true;
    parsingText_ = text_;
    parseWatcher_.setFuture(QtConcurrent::run(
        [previous = rendered_, previousText = renderedText_, text = parsingText_] {
            return MarkdownBlockParser::continueParse(previous, previousText, text);
        }));
}

void MarkdownTextView::parseFinished() {
    parsing_ = false;
    // A parse of a text that has since been replaced, not extended, would show
    // stale blocks for a moment: only the next parse is drawn then.
    if (text_.startsWith(parsingText_)) {
        renderedText_ = parsingText_;
        render(parseWatcher_.result());
    }
    const bool restPending = streamingTimer_ && streamingTimer_->isPending();
    if (!restPending) {
        startParse();
    }
}

void MarkdownTextView::render(const MarkdownContinuation& result) {
    const MarkdownBlocks& blocks = result.parse.blocks;
    const MarkdownBlocks previousBlocks = rendered_.blocks;
    const qsizetype newCount = blocks.size();

    for (qsizetype i = result.keptBlockCount; i < newCount; ++i) {
        const Block* previous = i > 0 ? &blocks[i - 1] : nullptr;
        if (i < static_cast<qsizetype>(entries_.size())) {
            Entry& entry = entries_[i];
            if (previousBlocks[i] == blocks[i]) {
                continue;
            }
            if (updateBlockView(*entry.view, blocks[i])) {
                setGapAbove(entry, blocks[i], previous);
                continue;
            }
            Entry replacement = makeEntry(blocks[i], previous);
            column_->replace(entry.slot, replacement.slot, i);
            entry = replacement;
        } else {
            Entry added = makeEntry(blocks[i], previous);
            column_->append(added.slot);
            entries_.push_back(added);
        }
    }
    while (static_cast<qsizetype>(entries_.size()) > newCount) {
        column_->removeLast(entries_.back().slot);
        entries_.pop_back();
    }
    rendered_ = result.parse;
    Q_EMIT blocksRendered();
}

MarkdownTextView::Entry MarkdownTextView::makeEntry(const Block& block, const Block* previous) {
    auto* slot = new QWidget(this);
    QWidget* view = makeBlockView(block, context_).release();
    stackLayout(slot)->addWidget(view);
    Entry entry{.slot = slot, .view = view};
    setGapAbove(entry, block, previous);
    return entry;
}

void MarkdownTextView::setGapAbove(const Entry& entry, const Block& block, const Block* previous) {
    const int gap = topSpacing(block, previous);
    QLayout* slotLayout = entry.slot->layout();
    if (slotLayout->contentsMargins().top() != gap) {
        slotLayout->setContentsMargins(0, gap, 0, 0);
    }
}

} // namespace tolva
