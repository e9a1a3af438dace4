#include "ui/chat/markdown_text_view.h"

#include "ui/chat/block_stack_layout.h"

#include <QtConcurrent/QtConcurrentRun>

namespace tolva {

// The block slots in pages of a fixed number of blocks. Laying out a stack
// visits every item in it, so one flat stack would make each update of the last
// block cost as much as the whole answer; this way it lays out one page and the
// short list of pages.
class MarkdownTextView::BlockColumn final : public BlockViewStack::Placement {
public:
    static constexpr qsizetype kPageSize = 32;

    explicit BlockColumn(QWidget* owner) : layout_(new BlockStackLayout(owner)), owner_(owner) {
        // The answer grows at its bottom edge only.
        owner->setAttribute(Qt::WA_StaticContents);
    }

    QWidget& slotParent(qsizetype index) override {
        const auto page = static_cast<std::size_t>(index / kPageSize);
        if (page == pages_.size()) {
            auto* widget = new QWidget(owner_);
            pages_.push_back({.widget = widget, .layout = new BlockStackLayout(widget)});
            layout_->addWidget(widget);
            lastPage_.follow(widget);
        }
        return *pages_[page].widget;
    }

    void append(QWidget* slot) override {
        slotParent(count_);
        pages_.back().layout->addWidget(slot);
        ++count_;
    }

    void replace(QWidget* old, QWidget* slot, qsizetype index) override {
        BlockStackLayout& page = *pages_[index / kPageSize].layout;
        delete page.replaceAt(page.indexOf(old), slot);
        delete old;
    }

    void removeLast(QWidget* slot) override {
        delete slot;
        --count_;
        if (count_ % kPageSize == 0) {
            delete pages_.back().widget;
            pages_.pop_back();
            lastPage_.follow(pages_.empty() ? nullptr : pages_.back().widget);
        }
    }

private:
    struct Page {
        QWidget* widget;
        BlockStackLayout* layout;
    };

    BlockStackLayout* layout_;
    QWidget* owner_;
    std::vector<Page> pages_;
    GrowingEnd lastPage_;
    qsizetype count_ = 0;
};

MarkdownTextView::MarkdownTextView(const QString& text, BlockViewContext context, QWidget* parent,
                                   Clock& clock)
    : QWidget(parent), clock_(clock), text_(text), column_(std::make_unique<BlockColumn>(this)) {
    Q_ASSERT(context.theme != nullptr);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);

    // Sections open into a view like this one; the copy of the context they get
    // has no section maker of its own, the new view sets it again.
    BlockViewContext nested = context;
    nested.nestedMarkdownView = nullptr;
    context.nestedMarkdownView = [nested, &clock](const QString& markdown) -> std::unique_ptr<QWidget> {
        return std::make_unique<MarkdownTextView>(markdown, nested, nullptr, clock);
    };
    stack_ = std::make_unique<BlockViewStack>(*column_, std::move(context));

    connect(&parseWatcher_, &QFutureWatcherBase::finished, this, &MarkdownTextView::parseFinished);
    if (!text_.isEmpty()) {
        startParse();
    }
}

// The watcher goes with the view; a parse still running finishes on its own
// copies and its result is dropped.
MarkdownTextView::~MarkdownTextView() = default;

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
    extendsRendered_ = false;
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
    streamingTimer_ = clock_.schedule(streamingRest_, [this] { parseGrowth(); });
}

void MarkdownTextView::parseGrowth() {
    if (parsing_ || !extendsRendered_ || text_ == renderedText_) {
        startParse();
        return;
    }
    const MarkdownResumePoint resume = MarkdownBlockParser::resumePoint(rendered_, renderedText_);
    if (text_.size() - resume.offset > kInlineTailLength) {
        startParse();
        return;
    }
    // The blocks drawn become the new parse in place: copying the kept ones
    // would cost as much as the answer is long.
    MarkdownContinuation result = MarkdownBlockParser::continueFrom(std::move(rendered_), resume, text_);
    renderedText_ = text_;
    render(std::move(result));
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
        extendsRendered_ = true;
        render(parseWatcher_.result());
    }
    const bool restPending = streamingTimer_ && streamingTimer_->isPending();
    if (!restPending) {
        parseGrowth();
    }
}

void MarkdownTextView::render(MarkdownContinuation result) {
    stack_->show(result.parse.blocks, result.keptBlockCount);
    rendered_ = std::move(result.parse);
    Q_EMIT blocksRendered();
}

} // namespace tolva
