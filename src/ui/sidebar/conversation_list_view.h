#pragma once

#include <QList>
#include <QScrollArea>
#include <QString>
#include <QUuid>
#include <functional>
#include <vector>

namespace tolva {

// The sidebar's list of section headers and conversation rows, in a scroll
// area. Only the entries near what is in view have widgets, so a history of
// thousands of conversations costs a screenful of rows; the others stand in by
// their height. All headers have one height and all rows another, taken from
// the first of each that is built.
class ConversationListView final : public QScrollArea {
    Q_OBJECT
public:
    struct Entry {
        enum class Kind { header, row };
        Kind kind = Kind::row;
        // The header's label.
        QString label;
        // The row's conversation.
        QUuid conversationId;
    };
    // Makes the widget of one entry, a child of `parent`.
    using Factory = std::function<QWidget*(const Entry& entry, QWidget* parent)>;

    static constexpr int kSpacing = 2;
    static constexpr QMargins kMargins{8, 4, 8, 4};
    // Beyond the viewport, rows are built this far; before the first layout the
    // viewport counts as this tall, a little more than the list of a window of
    // the default size shows, so a first screenful is ready to show. Rows built
    // beyond it would be dropped at that layout: the list is made behind the
    // splash, where every row costs part of a frame.
    static constexpr int kOverscan = 200;
    static constexpr int kUnlaidViewportHeight = 480;

    explicit ConversationListView(Factory factory, QWidget* parent = nullptr);

    // Replaces every entry; the widgets in view are made again.
    void setEntries(QList<Entry> entries);
    const QList<Entry>& entries() const { return entries_; }
    // The widgets built now, in entry order.
    QList<QWidget*> builtWidgets() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    int heightOf(Entry::Kind kind) const;
    void measure(QWidget& widget, Entry::Kind kind);
    // Builds what is near the view, drops what is far from it, and places the rest.
    void place();
    void drop(QWidget*& widget);

    Factory factory_;
    QWidget* page_;
    QList<Entry> entries_;
    std::vector<QWidget*> built_;
    int headerHeight_ = 0;
    int rowHeight_ = 0;
    bool placing_ = false;
};

} // namespace tolva
