#pragma once

#include "ui/chat/block_stack_layout.h"
#include "ui/chat/code_block_actions.h"
#include "ui/chat/markdown_block.h"
#include "ui/chat/markdown_image_loader.h"
#include "ui/kit/app_content_size.h"

#include <QFont>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace tolva {

class ThemeManager;

// What the block views of one answer draw with and reach out to. The objects
// behind the pointers are not owned and must outlive the views.
struct BlockViewContext {
    // Required.
    ThemeManager* theme = nullptr;
    CodeBlockServices codeServices = CodeBlockServices::standard();
    // Null: the standard policy (public web addresses only).
    const RemoteImagePolicy* imagePolicy = nullptr;
    // Builds the view of a collapsible section's inner markdown, anew each time
    // the section opens; the markdown text view sets it to make a nested one of
    // itself. Unset, the inner markdown shows as plain text.
    std::function<std::unique_ptr<QWidget>(const QString& markdown)> nestedMarkdownView;
    // How many levels of list indent the items around these views already
    // give; an item is drawn indented by its levels beyond them.
    int enclosingItemLevel = 0;
    // Whether the views lie on the Base colour of the widget around them with
    // nothing painted in between, as on an answer row. Their texts then lie
    // on a plain backdrop of that colour (see lieOnPlainBase). Blocks inside a
    // quote, a table, a section or a code block have a backdrop of their own
    // and stay see-through.
    bool onPlainBase = false;
};

// A column of block views kept in step with a list of blocks: the views of
// blocks that stay the same are kept, a changed block's view is updated in
// place where it can be (so its own state survives) and made anew otherwise,
// and the gap above each view follows the blocks.
class BlockViewStack {
public:
    // Where the stack's views go, each after the gap above its block. The
    // views lie in the stacks themselves, not in a widget of their own each:
    // every level between the window and a block is one more paint event and
    // layout on the way to it, and one more widget to make for every block.
    class Placement {
    public:
        virtual ~Placement() = default;
        // The widget the view at `index` is made in: a view made in its final
        // parent is styled once, where moving it there would style it again.
        virtual QWidget& viewParent(qsizetype index) = 0;
        virtual void append(QWidget* view) = 0;
        virtual void replace(QWidget* old, QWidget* view, qsizetype index) = 0;
        virtual void removeLast(QWidget* view) = 0;
        // Takes away every view from `count` on; `views` are those, in order.
        // One by one from the last unless the placement can do better.
        virtual void removeFrom(qsizetype count, std::span<QWidget* const> views) {
            (void)count;
            for (auto view = views.rbegin(); view != views.rend(); ++view) {
                removeLast(*view);
            }
        }
        // The room above `view`, placed at `index`.
        virtual void setGapAbove(QWidget* view, qsizetype index, int gap) = 0;
    };

    // `placement` is not owned.
    BlockViewStack(Placement& placement, BlockViewContext context);

    // Shows `blocks`; the first `keptCount` of them are known to be those shown
    // already. `above`, when given, is the block drawn just above the stack,
    // which the first block's gap follows.
    void show(const MarkdownBlocks& blocks, qsizetype keptCount = 0, const MarkdownBlock* above = nullptr);

    // The view of the block at `index`, or null.
    QWidget* view(qsizetype index) const;
    const BlockViewContext& context() const { return context_; }

private:
    // Each entry keeps the block it shows rather than the stack keeping the
    // list: a list shared with the caller would be copied whole when the
    // caller changes its own at the end.
    struct Entry {
        QWidget* view;
        MarkdownBlock block;
        // As placed; none yet.
        int gap = -1;
    };

    void setGapAbove(Entry& entry, qsizetype index, const MarkdownBlock* previous);

    Placement& placement_;
    BlockViewContext context_;
    std::vector<Entry> entries_;
};

// The view of one block. Every text in it is plain text written through the
// inline styler; links open only for web and mail addresses. A code block that
// is still streaming gets a streaming code block view, which the finished
// block's view replaces when its fence closes (see updateBlockView).
std::unique_ptr<QWidget> makeBlockView(const MarkdownBlock& block, const BlockViewContext& context,
                                       QWidget* parent = nullptr);

// Shows `block` in `view`, a view made by makeBlockView, without replacing it,
// so that the view's own state (copy confirmation, expanded section, loaded
// image) survives while the last block of a streaming answer grows. False when
// `view` cannot show that kind of block: the caller then makes a new view, as
// it does when a streaming code block's fence closes.
bool updateBlockView(QWidget& view, const MarkdownBlock& block);

// `widget`, a part of an answer that lies on a plain base, is filled with
// that Base colour and so opaque: Qt paints it on its own when it changes
// rather than from the window down, and a container of such parts counts as
// one opaque rectangle rather than as all of theirs.
void lieOnPlainBase(QWidget& widget);

// The gap above a block: none for the first block of a text, otherwise by the
// block's own kind.
int topSpacing(const MarkdownBlock& block, const MarkdownBlock* previous);

// The font of a heading of `level` (1 to 6; other levels get the body font).
QFont headerFont(int level);

// The point size of running text for the content size: 12.88, 14 or 15.68.
double bodyTextSize(AppContentSize size);

} // namespace tolva
