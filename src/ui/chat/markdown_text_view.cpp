#include "ui/chat/markdown_text_view.h"

#include "ui/chat/block_stack_layout.h"
#include "ui/chat/gradual_teardown.h"

#include <QtConcurrent/QtConcurrentRun>

namespace tolva {

// The block views in pages of a few blocks, and the pages in chapters of a few
// pages. Laying out or painting a stack visits every item in it, so one flat
// stack would make each update of the last block cost as much as the whole
// answer; this way it visits the last page, the last chapter and the short
// list of chapters.
class MarkdownTextView::BlockColumn final : public BlockViewStack::Placement {
public:
    // Blocks in a page, and pages in a chapter.
    static constexpr qsizetype kFanOut = 8;

    BlockColumn(QWidget* owner, bool onPlainBase, Clock& clock)
        : layout_(new BlockStackLayout(owner)), owner_(owner), chapters_(onPlainBase), pages_(onPlainBase),
          teardown_(clock) {
        // The answer grows at its bottom edge only.
        owner->setAttribute(Qt::WA_StaticContents);
    }

    QWidget& viewParent(qsizetype index) override {
        const qsizetype page = index / kFanOut;
        if (page == pages_.size()) {
            if (page % kFanOut == 0) {
                chapters_.add(*owner_, *layout_);
            }
            pages_.add(chapters_.last(), chapters_.lastLayout());
        }
        return pages_.at(page);
    }

    void append(QWidget* view) override {
        viewParent(count_);
        pages_.lastLayout().addWidget(view);
        ++count_;
    }

    void replace(QWidget* old, QWidget* view, qsizetype index) override {
        BlockStackLayout& page = pages_.layoutAt(index / kFanOut);
        delete page.replaceAt(page.indexOf(old), view);
        delete old;
    }

    void setGapAbove(QWidget* view, qsizetype index, int gap) override {
        BlockStackLayout& page = pages_.layoutAt(index / kFanOut);
        page.setGapAbove(page.indexOf(view), gap);
    }

    void removeLast(QWidget* view) override {
        delete view;
        --count_;
        if (count_ % kFanOut == 0) {
            pages_.removeLast();
            if (pages_.size() % kFanOut == 0) {
                chapters_.removeLast();
            }
        }
    }

    // More than a page of blocks going at once, as when the answer is cleared:
    // deleting their views takes as long as making them did, so whole pages
    // and chapters leave the layout at once and their views are deleted a few
    // at a time over the next rounds of the event loop. Meanwhile they lie
    // just above the top edge, where nothing of them shows: hiding them would
    // visit every widget inside them, and again when the view itself is hidden.
    void removeFrom(qsizetype count, std::span<QWidget* const> views) override {
        if (static_cast<qsizetype>(views.size()) <= kFanOut) {
            Placement::removeFrom(count, views);
            return;
        }
        const qsizetype keptPages = (count + kFanOut - 1) / kFanOut;
        const qsizetype keptChapters = (keptPages + kFanOut - 1) / kFanOut;
        // The views past `count` in the last page kept, and the pages past the
        // kept ones in the last chapter kept, leave one by one.
        for (qsizetype index = count; index < std::min(keptPages * kFanOut, count_); ++index) {
            QWidget* view = views[static_cast<std::size_t>(index - count)];
            pages_.layoutAt(index / kFanOut).removeWidget(view);
            putOutOfSight(*view);
        }
        for (qsizetype page = keptPages; page < std::min(keptChapters * kFanOut, pages_.size()); ++page) {
            chapters_.layoutAt(page / kFanOut).removeWidget(&pages_.at(page));
            putOutOfSight(pages_.at(page));
        }
        const std::vector<QWidget*> chapters = chapters_.takeFrom(keptChapters);
        for (QWidget* chapter : chapters) {
            layout_->removeWidget(chapter);
            putOutOfSight(*chapter);
        }
        const std::vector<QWidget*> pages = pages_.takeFrom(keptPages);
        // Contents before what holds them; the last first, as they were made.
        for (auto view = views.rbegin(); view != views.rend(); ++view) {
            teardown_.add(*view);
        }
        for (auto page = pages.rbegin(); page != pages.rend(); ++page) {
            teardown_.add(*page);
        }
        for (auto chapter = chapters.rbegin(); chapter != chapters.rend(); ++chapter) {
            teardown_.add(*chapter);
        }
        count_ = count;
    }

    void whenIdle(std::function<void()> done) { teardown_.whenIdle(std::move(done)); }

private:
    static void putOutOfSight(QWidget& widget) { widget.move(widget.x(), -widget.height() - 1); }

    // The stacks of one tier, pages or chapters; only the last one grows.
    class Tier {
    public:
        explicit Tier(bool onPlainBase) : onPlainBase_(onPlainBase) {}

        qsizetype size() const { return static_cast<qsizetype>(stacks_.size()); }
        QWidget& at(qsizetype index) const { return *stacks_[static_cast<std::size_t>(index)].widget; }
        BlockStackLayout& layoutAt(qsizetype index) const {
            return *stacks_[static_cast<std::size_t>(index)].layout;
        }
        QWidget& last() const { return *stacks_.back().widget; }
        BlockStackLayout& lastLayout() const { return *stacks_.back().layout; }

        void add(QWidget& parent, BlockStackLayout& into) {
            auto* widget = new QWidget(&parent);
            // As wide as its stack will make it: the block views made in it
            // take its width for their first layout.
            widget->resize(parent.width(), widget->height());
            if (onPlainBase_) {
                lieOnPlainBase(*widget);
            }
            stacks_.push_back({.widget = widget, .layout = new BlockStackLayout(widget)});
            into.addWidget(widget);
            growing_.follow(widget);
        }
        void removeLast() {
            delete stacks_.back().widget;
            stacks_.pop_back();
            growing_.follow(stacks_.empty() ? nullptr : stacks_.back().widget);
        }
        // The stacks from `size` on leave the tier, still alive, in order.
        std::vector<QWidget*> takeFrom(qsizetype size) {
            std::vector<QWidget*> taken;
            for (auto stack = stacks_.begin() + std::min(size, this->size()); stack != stacks_.end();
                 ++stack) {
                taken.push_back(stack->widget);
            }
            stacks_.resize(static_cast<std::size_t>(std::min(size, this->size())));
            growing_.follow(stacks_.empty() ? nullptr : stacks_.back().widget);
            return taken;
        }

    private:
        struct Stack {
            QWidget* widget;
            BlockStackLayout* layout;
        };
        std::vector<Stack> stacks_;
        GrowingEnd growing_;
        bool onPlainBase_;
    };

    BlockStackLayout* layout_;
    QWidget* owner_;
    Tier chapters_;
    Tier pages_;
    qsizetype count_ = 0;
    GradualTeardown teardown_;
};

MarkdownTextView::MarkdownTextView(const QString& text, BlockViewContext context, QWidget* parent,
                                   Clock& clock)
    : QWidget(parent), clock_(clock), text_(text),
      column_(std::make_unique<BlockColumn>(this, context.onPlainBase, clock)) {
    Q_ASSERT(context.theme != nullptr);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    if (context.onPlainBase) {
        lieOnPlainBase(*this);
    }

    // Sections open into a view like this one; the copy of the context they get
    // has no section maker of its own, the new view sets it again.
    BlockViewContext nested = context;
    nested.nestedMarkdownView = nullptr;
    // A section is a tinted card.
    nested.onPlainBase = false;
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
    if (dissolving_ || text == text_) {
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
    // A last line that so far is only the start of a marker ("-" before its
    // item's text, "#" before a heading's) would be drawn as a paragraph for
    // one parse and then as what it becomes, which is mostly shorter: the
    // answer would shrink and everything below the line would be painted
    // again. It waits for the next growth; a stream that pauses or ends on
    // it shows it once the text has rested on it for kMarkerWait.
    qsizetype settled = MarkdownBlockParser::settledLength(text_);
    if (settled < text_.size()) {
        if (!held_ || held_->length != text_.size()) {
            // A timer of its own: growth is still parsed at its rest.
            held_.emplace(
                Held{.length = text_.size(), .waited = false, .timer = clock_.schedule(kMarkerWait, [this] {
                         held_->waited = true;
                         parseGrowth();
                     })});
        }
        if (held_->waited) {
            settled = text_.size();
        } else if (settled <= renderedText_.size()) {
            return;
        }
    }
    const MarkdownResumePoint resume = MarkdownBlockParser::resumePoint(rendered_, renderedText_);
    if (settled - resume.offset > kInlineTailLength) {
        startParse();
        return;
    }
    // The blocks drawn become the new parse in place: copying the kept ones
    // would cost as much as the answer is long.
    MarkdownContinuation result =
        MarkdownBlockParser::continueFrom(std::move(rendered_), resume, QStringView(text_).first(settled));
    renderedText_ = settled == text_.size() ? text_ : text_.first(settled);
    render(std::move(result));
}

void MarkdownTextView::startParse() {
    // A change while a parse runs is picked up when it lands.
    if (parsing_ || text_ == renderedText_) {
        return;
    }
    parsing_ = true;
    parsingText_ = text_;
    parseWatcher_.setFuture(
        QtConcurrent::run([previous = rendered_, previousText = renderedText_, text = parsingText_] {
            return MarkdownBlockParser::continueParse(previous, previousText, text);
        }));
}

void MarkdownTextView::parseFinished() {
    parsing_ = false;
    if (dissolving_) {
        return;
    }
    // A parse of a text that has since been replaced, not extended, would show
    // stale blocks for a moment: only the next parse is drawn then.
    if (text_.startsWith(parsingText_)) {
        renderedText_ = parsingText_;
        extendsRendered_ = true;
        // Taken out of the future rather than copied: blocks still shared with
        // it would be copied whole by the next growth, which changes them in
        // place.
        QFuture<MarkdownContinuation> landed = parseWatcher_.future();
        render(landed.takeResult());
    }
    const bool restPending = streamingTimer_ && streamingTimer_->isPending();
    if (!restPending) {
        parseGrowth();
    }
}

void MarkdownTextView::render(MarkdownContinuation result) {
    stack_->show(result.parse.blocks, result.keptBlockCount);
    releaseOffThread(std::exchange(rendered_, std::move(result.parse)));
    Q_EMIT blocksRendered();
}

void MarkdownTextView::dissolve() {
    dissolving_ = true;
    streamingTimer_.reset();
    held_.reset();
    text_.clear();
    stack_->show({});
    releaseOffThread(std::exchange(rendered_, {}));
    renderedText_.clear();
    column_->whenIdle([this] { deleteLater(); });
}

// The blocks of a long answer are thousands of small allocations: freeing
// them took tens of milliseconds of the frame that replaced them. The views
// hold their own copies, so nothing here waits for the pool.
void MarkdownTextView::releaseOffThread(MarkdownParse&& parse) {
    if (parse.blocks.size() > BlockColumn::kFanOut) {
        (void)QtConcurrent::run([gone = std::move(parse)] { (void)gone; });
    }
}

} // namespace tolva

#include "moc_markdown_text_view.cpp"
