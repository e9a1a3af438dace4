#pragma once

#include "ui/chat/code_block_actions.h"
#include "ui/chat/markdown_block.h"
#include "ui/chat/markdown_image_loader.h"
#include "ui/kit/app_content_size.h"

#include <QFont>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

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
};

// The view of one block. Every text in it is plain text written through the
// inline styler; links open only for web and mail addresses. A block that is
// still streaming gets a code block view too, so that when its fence closes the
// same view goes on as the finished block (see updateBlockView).
std::unique_ptr<QWidget> makeBlockView(const MarkdownBlock& block, const BlockViewContext& context);

// Shows `block` in `view`, a view made by makeBlockView, without replacing it,
// so that the view's own state (copy confirmation, expanded section, loaded
// image) survives while the last block of a streaming answer grows. False when
// `view` cannot show that kind of block: the caller then makes a new view. A
// streaming code block and a finished one share a view.
bool updateBlockView(QWidget& view, const MarkdownBlock& block);

// The gap above a block: none for the first block of a text, otherwise by the
// block's own kind.
int topSpacing(const MarkdownBlock& block, const MarkdownBlock* previous);

// The font of a heading of `level` (1 to 6; other levels get the body font).
QFont headerFont(int level);

// The point size of running text for the content size: 12.88, 14 or 15.68.
double bodyTextSize(AppContentSize size);

} // namespace tolva
