#pragma once

#include <QLayout>
#include <QList>
#include <optional>

namespace tolva {

// A column of items from the top edge down, each as wide as the column and as
// tall as it asks to be for that width; room left over stays empty below them.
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

    // The layout of `owner`, a stack that only grows or shrinks at its bottom
    // edge: a resize of `owner` repaints only the strip newly shown, not what
    // was on screen already.
    static BlockStackLayout* growingAtBottom(QWidget* owner);

    // Puts `widget` in place of the item at `index` and gives the old item
    // back, its widget still alive; null for an index out of range.
    QLayoutItem* replaceAt(int index, QWidget* widget);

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
        QSize hint;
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

    QList<QLayoutItem*> items_;
    mutable std::optional<Measures> measures_;
    mutable int cachedWidth_ = -1;
    mutable int cachedHeight_ = 0;
};

} // namespace tolva
