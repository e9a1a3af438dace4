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
#include <optional>

namespace tolva {

// One markdown text as a vertical stack of block views, for finished answers
// and for the answer that is still streaming. Whole texts are parsed on the
// thread pool and their blocks come back here. While the text grows at its
// end, only the blocks that the growth can change are parsed again, and the
// views of the blocks above them stay the same widgets, so their own state (a
// copy confirmation, an open section) survives the stream.
class MarkdownTextView : public QWidget {
    Q_OBJECT

public:
    using Block = MarkdownBlock;

    // A growing text is parsed at most this long after it first grew since the
    // last parse, and then at most once per this period while it keeps growing.
    static constexpr std::chrono::milliseconds kStreamingRest{16};
    // Growth whose parse starts at most this many characters before the end of
    // the text is parsed at once on the main thread when its rest runs out: such
    // a parse costs a few microseconds, less than handing it to the pool and
    // taking its result back. A longer tail (a long open fence) goes to the pool.
    static constexpr qsizetype kInlineTailLength = 4'096;
    // A last line that is only the start of a marker waits for the text that
    // gives it its meaning, and is drawn as it stands once the text has rested
    // this long: pieces of a stream come late now and then, and a marker drawn
    // in such a gap would be drawn again as what it becomes a moment later.
    static constexpr std::chrono::milliseconds kMarkerWait{200};

    // `context.theme` is required; `context.nestedMarkdownView` is replaced by one
    // that makes further markdown text views for collapsible sections. The
    // first parse starts at once; nothing is drawn until it lands.
    MarkdownTextView(const QString& text, BlockViewContext context, QWidget* parent = nullptr,
                     Clock& clock = Clock::system());
    ~MarkdownTextView() override;

    const QString& text() const { return text_; }
    // A text that extends the current one is treated as streaming growth: it is
    // parsed within kStreamingRest, from the first block the growth can change;
    // a last line that is so far only the start of a marker (see
    // MarkdownBlockParser::settledLength) waits for more text, or kMarkerWait.
    // Any other text is parsed whole at once, on the pool.
    void setText(const QString& text);

    // The blocks currently drawn, in order.
    const MarkdownBlocks& renderedBlocks() const { return rendered_.blocks; }
    // The view drawing the block at `index`, or null.
    QWidget* blockView(qsizetype index) const { return stack_->view(index); }
    // Whether a parse is under way; its blocks are drawn when it lands.
    bool isParsing() const { return parsing_; }
    // The view goes away without holding the frames up: its blocks leave over
    // the next rounds of the event loop, as a long text's do when it is
    // cleared, and then the view deletes itself. It shows nothing from now
    // on and takes no more text.
    void dissolve();
    // The rest a growing text waits before its parse (kStreamingRest unless set).
    void setStreamingRest(std::chrono::milliseconds rest) { streamingRest_ = rest; }
    std::chrono::milliseconds streamingRest() const { return streamingRest_; }

Q_SIGNALS:
    // After the blocks of a parse have been drawn.
    void blocksRendered();

private:
    class BlockColumn;

    void scheduleStreamingParse();
    void parseGrowth();
    void startParse();
    void parseFinished();
    void render(MarkdownContinuation result);
    static void releaseOffThread(MarkdownParse&& parse);

    Clock& clock_;
    QString text_;
    // What is drawn, and the text it was parsed from.
    MarkdownParse rendered_;
    QString renderedText_;
    // Whether text_ is known to begin with renderedText_: comparing them costs
    // as much as the answer is long, and growth keeps it true.
    bool extendsRendered_ = true;
    std::unique_ptr<BlockColumn> column_;
    std::unique_ptr<BlockViewStack> stack_;

    // One parse at a time: a change while it runs is parsed after it lands, so
    // a slow parse delays the next one but is never thrown away for it.
    QFutureWatcher<MarkdownContinuation> parseWatcher_;
    QString parsingText_;
    bool parsing_ = false;
    std::unique_ptr<ClockTimer> streamingTimer_;
    // The text, by its length, whose last line is held back as an unfinished
    // marker, and the wait after which it is drawn as it stands.
    struct Held {
        qsizetype length;
        bool waited;
        std::unique_ptr<ClockTimer> timer;
    };
    std::optional<Held> held_;
    std::chrono::milliseconds streamingRest_ = kStreamingRest;
    bool dissolving_ = false;
};

} // namespace tolva
