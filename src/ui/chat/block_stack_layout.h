#pragma once

#include <QLayout>
#include <QList>
#include <QPointer>
#include <functional>
#include <optional>

namespace tolva {

// A column of items from the top edge down, each as wide as the column and as
// tall as it asks to be for that width, each after a gap of its own; room left
// over stays empty below them.
//
// Unlike a box layout it never squeezes an item to fit. Nested layouts are
// applied from the inside out, so when the last block of an answer grows, every
// container around it is first laid out at its old size and only then given its
// new one: a box layout would shrink each shrinkable block above the growing
// one for that moment and restore it after, moving and repainting every block
// below it. Here an item that does not fit yet reaches past the bottom edge
// until its container grows, and the items above it stay where they are.
class BlockStackLayout final : public QLayout {
public:
    explicit BlockStackLayout(QWidget* parent = nullptr);
    ~BlockStackLayout() override;

    // Puts `widget` in place of the item at `index`, after the same gap, and
    // gives the old item back, its widget still alive; null for an index out
    // of range.
    QLayoutItem* replaceAt(int index, QWidget* widget);

    // The room above the item at `index` (none unless set), besides the
    // spacing between items; an item that is not shown takes its gap along.
    void setGapAbove(int index, int gap);
    int gapAbove(int index) const;

    void addItem(QLayoutItem* item) override;
    int count() const override { return static_cast<int>(items_.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;

    QSize sizeHint() const override;
    QSize minimumSize() const override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;
    void invalidate() override;

private:
    struct Measures {
        // Summed from zero: a default QSize is -1 by -1, a pixel off the height.
        QSize hint{0, 0};
        int minimumWidth = 0;
        bool heightForWidth = false;
        Qt::Orientations expanding;
    };

    const Measures& measures() const;
    // Every shown item's height for a column `width` wide, and the spacing
    // between them; margins not included.
    int contentHeight(int width) const;
    static int itemHeight(const QLayoutItem& item, int width);
    // `height` within the item's minimum and maximum.
    static int bounded(const QLayoutItem& item, int height);

    // Every shown item's height by `heightOf`, with the gaps and spacing
    // between them.
    int stackHeight(const std::function<int(const QLayoutItem&)>& heightOf) const;

    QList<QLayoutItem*> items_;
    // One for each item.
    QList<int> gaps_;
    mutable std::optional<Measures> measures_;
    mutable int cachedWidth_ = -1;
    mutable int cachedHeight_ = 0;
};

// Marks the last widget of a stack, the one a streaming answer grows, as
// growing only at its bottom edge: a resize of it repaints just the strip it
// shows or hides, not what was on screen already. Only that one is marked,
// for the window visits every marked widget on every paint.
class GrowingEnd {
public:
    // `last` (null for an empty stack) becomes the marked widget.
    void follow(QWidget* last);

private:
    QPointer<QWidget> marked_;
};

} // namespace tolva
