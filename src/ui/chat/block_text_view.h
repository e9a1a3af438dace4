#pragma once

#include <QTextCursor>
#include <QUrl>
#include <QWidget>

class QTextDocument;

namespace tolva {

// The blocks of `document` keep their shaped glyphs between layouts, so that
// a paint draws them without shaping their lines again; blocks added later
// need another call.
void keepShapedText(const QTextDocument& document);

// A read-only rich text that lays itself out and draws itself: as tall as its
// wrapped lines at the width it is given, selectable by mouse and keyboard,
// copyable, with clickable links. An answer holds hundreds of these, so it is
// one plain widget, not a scrolling text editor with a viewport and scroll
// bars: those made every block view and every paint of the answer heavier.
// Screen readers read its whole text as its name.
class BlockTextView : public QWidget {
    Q_OBJECT

public:
    explicit BlockTextView(QWidget* parent = nullptr);
    ~BlockTextView() override;

    // The document is the view's; after a change of it the view follows by
    // itself (height, repaint).
    QTextDocument* document() const { return document_; }
    QString toPlainText() const;

    // The selection and where it was made from; the selected text, as a copy
    // would give it.
    QTextCursor textCursor() const { return cursor_; }
    void setTextCursor(const QTextCursor& cursor);
    QString selectedText() const;
    // Puts the selected text on the clipboard; nothing when none is selected.
    void copy() const;

    // The address of the link at `point` (in the view), or an empty one.
    QUrl linkAt(QPoint point) const;

    // The height the text takes at `width`; the view itself takes that of its
    // own width, fixed, so that the layouts around it need not ask again.
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, height()}; }

Q_SIGNALS:
    // A press and release on the same link, without a selection dragged between.
    void linkActivated(const QUrl& url);

protected:
    // Repaints from `top` down, as after text was added below it; the lines
    // above it keep their pixels.
    void repaintFrom(int top);
    // The document laid out at the view's own width.
    void fitWidth() const;
    // Fits the view's height to the document and tells screen readers of an
    // edit of it, as its layout does by itself unless its signals were blocked.
    void documentEdited();

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void fitHeight();
    int hitPosition(QPoint point) const;
    void selectTo(QPoint point);
    void followPointer(QPoint point);
    void shareSelection() const;

    QTextDocument* document_;
    QTextCursor cursor_;
    // The link a press landed on, opened when the release lands on it too.
    QUrl pressedLink_;
    bool selecting_ = false;
    bool overLink_ = false;
    mutable bool measuring_ = false;
};

} // namespace tolva
