#pragma once

#include <QList>
#include <QTextEdit>
#include <QUrl>
#include <functional>

class QKeyEvent;

namespace tolva {

// The plain-text editor of the composer. It offers the main Return key and
// Shift-Tab to its owner before handling them itself, and hands dropped file
// URLs to its owner instead of inserting them.
class InputTextView final : public QTextEdit {
    Q_OBJECT

public:
    // A handler answers true when it has taken the key or the drop; false, or
    // no handler, leaves the editor's own handling to run.
    using KeyHandler = std::function<bool(const QKeyEvent&)>;
    using DropHandler = std::function<bool(const QList<QUrl>&)>;

    // Inside the editor the text sits 4 pixels from each edge, so an empty
    // field is one line plus twice that.
    static constexpr int kVerticalInset = 4;

    explicit InputTextView(QWidget* parent = nullptr);

    void setReturnHandler(KeyHandler handler) { returnHandler_ = std::move(handler); }
    void setShiftTabHandler(KeyHandler handler) { shiftTabHandler_ = std::move(handler); }
    // A drop handler makes the editor offer to copy whatever is dragged over it.
    void setDropHandler(DropHandler handler);

    // The height of the laid-out text including the insets.
    int contentHeight() const;

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    // True when an owner's handler took the key.
    bool offerToOwner(const QKeyEvent& event) const;

    KeyHandler returnHandler_;
    KeyHandler shiftTabHandler_;
    DropHandler dropHandler_;
};

} // namespace tolva
