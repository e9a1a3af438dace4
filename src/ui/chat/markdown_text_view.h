#pragma once

#include "os/clock.h"
#include "ui/chat/markdown_block.h"
#include "ui/chat/markdown_block_parser.h"
#include "ui/chat/markdown_block_views.h"

#include <QFutureWatcher>
#include <QString>
#include <QWidget>

#include <chrono>
#include <memory>
#include <vector>

namespace tolva {

// One markdown text as a vertical stack of block views, for finished answers
// and for the answer that is still streaming. The main thread never parses:
// every parse runs on the thread pool and its blocks come back here. While the
// text grows at its end, only the blocks that the growth can change are parsed
// again, and the views of the blocks above them stay the same widgets, so their
// own state (a copy confirmation, an open section) survives the stream.
class MarkdownTextView : public QWidget {
    Q_OBJECT

public:
    using Block = MarkdownBlock;

    // A growing text is parsed at most this long after it first grew since the
    // last parse, and then at most once per this period while it keeps growing.
    static constexpr std::chrono::milliseconds kStreamingRest{16};

    // `context.theme` is required; `context.nestedMarkdownView` is replaced by one
    // that makes further markdown text views for collapsible sections. The
    // first parse starts at once; nothing is drawn until it lands.
    MarkdownTextView(const QString& text, BlockViewContext context, QWidget* parent = nullptr,
                     Clock& clock = Clock::system());
    ~MarkdownTextView() override;

    const QString& text() const { return text_; }
    // A text that extends the current one is treated as streaming growth: it is
    // parsed within kStreamingRest, from the first block the growth can change.
    // Any other text is parsed whole at once.
    void setText(const QString& text);

    // The blocks currently drawn, in order.
    const MarkdownBlocks& renderedBlocks() const { return rendered_.blocks; }
    // The view drawing the block at `index`, or null.
    QWidget* blockView(qsizetype index) const;
    // Whether a parse is under way; its blocks are drawn when it lands.
    bool isParsing() const { return parsing_; }

Q_SIGNALS:
    // After the blocks of a parse have been drawn.
    void blocksRendered();

private:
    struct Entry {
        QWidget* slot; // carries the gap above the block; owns the view
        QWidget* view;
    };
    class BlockColumn;

    void scheduleStreamingParse();
    void startParse();
    void parseFinished();
    void render(const MarkdownContinuation& result);
    Entry makeEntry(const Block& block, const Block* previous);
    void setGapAbove(const Entry& entry, const Block& block, const Block* previous);

    BlockViewContext context_;
    Clock& clock_;
    QString text_;
    // What is drawn, and the text it was parsed from.
    MarkdownParse rendered_;
    QString renderedText_;
    std::vector<Entry> entries_;
    std::unique_ptr<BlockColumn> column_;

    // One parse at a time: a change while it runs is parsed after it lands, so
    // a slow parse delays the next one but is never thrown away for it.
    QFutureWatcher<MarkdownContinuation> parseWatcher_;
    QString parsingText_;
    bool parsing_ = false;
    std::unique_ptr<ClockTimer> streamingTimer_;
};

} // namespace tolva
