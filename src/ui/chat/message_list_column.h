#pragma once

#include <QAbstractScrollArea>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QUuid>
#include <chrono>
#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

class QVariantAnimation;

namespace tolva {

class SteadyScrollBar;

// A row's name: the id of the message it shows, or, for a row that shows no
// message, a number of the factory's own (with no id). Plain values: a
// conversation of ten thousand messages is named, compared and looked up
// without making a string for each of them.
struct RowKey {
    QUuid message;
    int other = 0;

    bool operator==(const RowKey&) const = default;
    friend size_t qHash(const RowKey& key, size_t seed = 0) noexcept {
        return qHashMulti(seed, key.message, key.other);
    }
};

// A scrolling column of rows, each named by a key, that builds only the rows
// near the viewport. A row not built stands in with its measured height when
// it has been built before (heights are kept by key) or with an estimate.
// Rows that leave the neighbourhood of the viewport are dropped; whatever
// state must outlive that belongs to the factory, by key.
//
// While it follows (the user is at the end), every layout keeps the end in
// view, so a row that grows at the end stays visible; scrolling away from the
// end stops following and the rows in view then stay where they are when
// rows above them change height. A column that does not follow the end keeps
// its rows in place always, and only an explicit scroll moves it.
class MessageListColumn final : public QAbstractScrollArea {
    Q_OBJECT

public:
    // Makes and refreshes the rows; it must outlive the column.
    class RowFactory {
    public:
        virtual ~RowFactory() = default;
        virtual std::unique_ptr<QWidget> makeRow(const RowKey& key) = 0;
        // Shows the row's current content in `row`, which was made for `key`;
        // false when it cannot, and the row is then made anew.
        virtual bool updateRow(QWidget& row, const RowKey& key) = 0;
        virtual int estimatedHeight(const RowKey& key, int width) const = 0;
    };

    static constexpr int kTopPadding = 10;
    static constexpr int kBottomPadding = 10;
    static constexpr int kSpacing = 8;
    static constexpr std::chrono::milliseconds kScrollAnimation{250};

    explicit MessageListColumn(RowFactory& factory, QWidget* parent = nullptr);
    ~MessageListColumn() override;

    // The rows in order. Built rows whose key stays keep their widget and are
    // refreshed through the factory; the others are dropped.
    void setRows(const QList<RowKey>& keys);
    // The same, with every row made anew: nothing built before is kept.
    void replaceRows(const QList<RowKey>& keys);
    const QList<RowKey>& rows() const { return keys_; }
    // Refreshes one built row; nothing when it is not built.
    void refreshRow(const RowKey& key);
    // The same for each key, with one layout for all of them.
    void refreshRows(std::initializer_list<RowKey> keys);
    void refreshAllRows();

    // The row's widget while it is built, else null.
    QWidget* builtRow(const RowKey& key) const;
    // The built rows' keys, in order.
    QList<RowKey> builtRowKeys() const;
    int builtRowCount() const;
    // Every row made since the column was created.
    qint64 rowsMade() const { return rowsMade_; }
    int contentHeight() const;

    bool isFollowing() const { return following_; }
    bool isAtEnd() const;
    // Brings the end into view and follows from then on, where the column
    // follows the end at all.
    void scrollToEnd(bool animated);
    // Brings the row's top into view (as far as the end allows) and stops
    // following; nothing for a key it does not hold.
    void scrollToRow(const RowKey& key);
    // Whether being at the end means staying there as rows grow and come (on
    // at first).
    void setFollowsEnd(bool follows);
    bool followsEnd() const { return followsEnd_; }
    bool isScrollAnimating() const;
    // The rows above `key`, as far as a viewport and its margin reach, are
    // built even while far from the viewport, so that what comes into view
    // when the row at `key` shrinks at once was made before; none keeps
    // nothing beyond the usual rule.
    void keepBuiltAbove(const std::optional<RowKey>& key);

Q_SIGNALS:
    void followingChanged(bool following);

protected:
    bool viewportEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    struct Slot {
        RowKey key;
        int height = 0;
        QWidget* row = nullptr;
    };
    // The row the user looks at, kept in place across a layout.
    struct Anchor {
        RowKey key;
        int offset = 0;
    };

    // `anchor`: where the reader was before the rows changed.
    void layoutRows(std::optional<Anchor> anchor = std::nullopt);
    void measureBuiltRows(int width);
    void computeTops();
    int maximumScroll() const;
    std::optional<Anchor> currentAnchor() const;
    int targetScroll(const std::optional<Anchor>& anchor) const;
    void applyScroll(int value);
    // Builds the rows near the viewport and drops those far from it; whether
    // anything changed.
    bool updateBuiltRows(int width);
    // The slots kept built by keepBuiltAbove(), as a range of indexes.
    std::pair<std::size_t, std::size_t> keptRange() const;
    void buildRow(Slot& slot, int width, bool ahead);
    void dropRow(Slot& slot);
    void positionBuiltRows(int width);
    // Rows shown before they came into sight got no hover from a pointer
    // resting where they land; they are given it after the frame that shows
    // them.
    void hoverRowsShownAhead();
    // Whether the built rows are all still to be shown, more than one of them,
    // in a viewport on screen that holds no focus.
    bool showsRowsTogether() const;
    int measure(QWidget& row, int width) const;
    void setFollowing(bool following);
    void userScrolled();
    double animationProgress() const;

    RowFactory& factory_;
    QList<RowKey> keys_;
    std::vector<Slot> slots_;
    std::vector<int> tops_;
    QHash<RowKey, qsizetype> indexByKey_;
    // Measured heights by key, kept after a row is dropped or removed.
    QHash<RowKey, int> measuredHeights_;
    qint64 rowsMade_ = 0;
    bool following_ = true;
    bool followsEnd_ = true;
    bool layingOut_ = false;
    bool layoutAgain_ = false;
    int settingScroll_ = 0;
    // The list's own vertical bar, which it places in one step.
    SteadyScrollBar* bar_ = nullptr;
    // The scroll value the built rows were last placed for.
    int positionedScroll_ = 0;
    QVariantAnimation* scrollAnimation_;
    int animationStart_ = 0;
    std::optional<RowKey> keptAbove_;
    // Built rows that were shown out of sight and have not come into sight.
    std::vector<QPointer<QWidget>> shownAhead_;
};

} // namespace tolva
