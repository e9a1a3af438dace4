#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <variant>

namespace tolva {

class MarkdownBlock;

// The blocks inside a list item or a quote, in order. Shared between copies and
// never changed once made; two lists are equal when their blocks are.
class MarkdownChildren {
public:
    MarkdownChildren() = default;
    explicit MarkdownChildren(QList<MarkdownBlock> blocks);

    const QList<MarkdownBlock>& blocks() const;
    bool isEmpty() const;

    bool operator==(const MarkdownChildren& other) const;

private:
    std::shared_ptr<const QList<MarkdownBlock>> blocks_;
};

// One block of a markdown answer: the unit the markdown view draws with one
// view. Blocks are plain values, cheap to copy (the texts are shared), and
// compare equal when kind and every field are equal.
class MarkdownBlock {
public:
    // In the order of the alternatives of Value; kind() is the variant index.
    enum class Kind {
        codeBlock,
        streamingCodeBlock,
        paragraph,
        header,
        listItem,
        taskListItem,
        blockquote,
        table,
        collapsibleSection,
        image,
        horizontalRule,
    };

    // A fenced block whose closing fence was seen.
    struct CodeBlock {
        QString language;
        QString code;
        bool operator==(const CodeBlock&) const = default;
    };
    // A fenced block still open at the end of the text; only ever the last block.
    struct StreamingCodeBlock {
        QString language;
        QString code;
        bool operator==(const StreamingCodeBlock&) const = default;
    };
    // Source lines joined with single spaces.
    struct Paragraph {
        QString text;
        bool operator==(const Paragraph&) const = default;
    };
    struct Header {
        int level = 1; // 1 to 6
        QString text;
        bool operator==(const Header&) const = default;
    };
    // `indent` is a nesting level (0 = top level), not a count of spaces;
    // `number` is the one written (0 for bullets), never renumbered. `content`
    // is the item's first paragraph (empty when the item opens with another
    // block); `children` are the blocks written under it at the item's indent:
    // further paragraphs, code, quotes, nested items.
    struct ListItem {
        int indent = 0;
        bool ordered = false;
        qint64 number = 0;
        QString content;
        MarkdownChildren children;
        bool operator==(const ListItem&) const = default;
    };
    struct TaskListItem {
        int indent = 0;
        bool checked = false;
        QString content;
        MarkdownChildren children;
        bool operator==(const TaskListItem&) const = default;
    };
    // The quote's first paragraph, its lines joined with single spaces, and the
    // blocks quoted after it.
    struct Blockquote {
        QString text;
        MarkdownChildren children;
        bool operator==(const Blockquote&) const = default;
    };
    // Rows keep their own cell counts.
    struct Table {
        QStringList headers;
        QList<QStringList> rows;
        bool operator==(const Table&) const = default;
    };
    // A disclosure section; `content` is raw markdown, rendered by a nested view.
    struct CollapsibleSection {
        QString summary;
        QString content;
        bool isOpen = false;
        bool operator==(const CollapsibleSection&) const = default;
    };
    // A line that is exactly one image.
    struct Image {
        QString alt;
        QString url;
        bool operator==(const Image&) const = default;
    };
    struct HorizontalRule {
        bool operator==(const HorizontalRule&) const = default;
    };

    using Value = std::variant<CodeBlock, StreamingCodeBlock, Paragraph, Header, ListItem, TaskListItem,
                               Blockquote, Table, CollapsibleSection, Image, HorizontalRule>;

    // Implicit, so that `MarkdownBlock block = MarkdownBlock::Paragraph{...}` reads naturally.
    template<typename Alternative>
        requires std::is_constructible_v<Value, Alternative&&>
    MarkdownBlock(Alternative&& alternative) : value_(std::forward<Alternative>(alternative)) {}

    Kind kind() const { return static_cast<Kind>(value_.index()); }
    const Value& value() const { return value_; }

    // The fields when the block is of kind T, otherwise null.
    template<typename T> const T* get() const { return std::get_if<T>(&value_); }

    bool operator==(const MarkdownBlock&) const = default;

private:
    Value value_;
};

using MarkdownBlocks = QList<MarkdownBlock>;

inline MarkdownChildren::MarkdownChildren(QList<MarkdownBlock> blocks)
    : blocks_(blocks.isEmpty() ? nullptr : std::make_shared<const QList<MarkdownBlock>>(std::move(blocks))) {}

inline const QList<MarkdownBlock>& MarkdownChildren::blocks() const {
    static const QList<MarkdownBlock> none;
    return blocks_ ? *blocks_ : none;
}

inline bool MarkdownChildren::isEmpty() const {
    return !blocks_;
}

inline bool MarkdownChildren::operator==(const MarkdownChildren& other) const {
    return blocks_ == other.blocks_ || blocks() == other.blocks();
}

} // namespace tolva
