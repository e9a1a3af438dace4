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
};

// A column of block views kept in step with a list of blocks: the views of
// blocks that stay the same are kept, a changed block's view is updated in
// place where it can be (so its own state survives) and made anew otherwise,
// and the gap above each view follows the blocks.
class BlockViewStack {
public:
    // Where the stack's slots go; each slot carries the gap above its block and
    // owns the block's view.
    class Placement {
    public:
        virtual ~Placement() = default;
        // The widget the slot at `index` is made in: a view made in its final
        // parent is styled once, where moving it there would style it again.
        virtual QWidget& slotParent(qsizetype index) = 0;
        virtual void append(QWidget* slot) = 0;
        virtual void replace(QWidget* old, QWidget* slot, qsizetype index) = 0;
        virtual void removeLast(QWidget* slot) = 0;
        // Takes away every slot from `count` on; `slots` are those, in order.
        // One by one from the last unless the placement can do better.
        virtual void removeFrom(qsizetype count, std::span<QWidget* const> slots) {
            (void)count;
            for (auto slot = slots.rbegin(); slot != slots.rend(); ++slot) {
                removeLast(*slot);
            }
        }
        // After each show, with the slot drawn last, null for none. A column that grows at its
        // bottom edge marks it static; one inside a block view has no use for
        // the mark, as the view around it is painted whole when it grows, and
        // every marked widget costs each paint of the window a visit.
        virtual void lastSlotChanged(QWidget* slot) { (void)slot; }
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
        QWidget* slot;
        QWidget* view;
        MarkdownBlock block;
    };

    Entry makeEntry(const MarkdownBlock& block, const MarkdownBlock* previous, qsizetype index);
    static void setGapAbove(const Entry& entry, const MarkdownBlock& block, const MarkdownBlock* previous);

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

// The gap above a block: none for the first block of a text, otherwise by the
// block's own kind.
int topSpacing(const MarkdownBlock& block, const MarkdownBlock* previous);

// The font of a heading of `level` (1 to 6; other levels get the body font).
QFont headerFont(int level);

// The point size of running text for the content size: 12.88, 14 or 15.68.
double bodyTextSize(AppContentSize size);

} // namespace tolva
