#pragma once

#include <QAbstractScrollArea>
#include <QString>
#include <QStringList>
#include <chrono>

namespace tolva {

class ThemeManager;

// The output area of a clone: git's text appended as it arrives (never the
// whole text set again), red once the run failed. It keeps plain lines and
// paints only those in view: git can write megabytes of progress, and a text
// document would lay out every piece.
class CloneOutputView final : public QAbstractScrollArea {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kFrameInterval{16};
    // The oldest lines go beyond this many; progress rewrites one line in place.
    static constexpr qsizetype kMaxLines = 10'000;
    static constexpr int kHeight = 90;

    CloneOutputView(ThemeManager& theme, QWidget* parent = nullptr);

    // Added text shows at the next frame, however many pieces came before it;
    // a carriage return starts its line again.
    void append(const QString& text);
    void replace(const QString& text);
    void setFailed(bool failed);
    // Shows the pieces added since the last frame now.
    void showPendingText();
    // What is shown, pending pieces included.
    QString text();
    // Puts all of the output on the clipboard (also Ctrl+C and the context menu).
    void copyAll();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void addToCurrentLine(QStringView segment);
    void updateScrollRange();
    int lineHeight() const;
    int columnsPerRow() const;
    QStringList rowsOf(const QString& line) const;

    ThemeManager& theme_;
    bool failed_ = false;
    // Shown: the finished lines and the line still open.
    QStringList lines_;
    QString openLine_;
    // Since the last frame: the lines a line feed ended, and the line still open;
    // whether a carriage return ended it, so the next text replaces it.
    QString finishedLines_;
    QString currentLine_;
    bool restartLine_ = false;
    bool changed_ = false;
    bool flushScheduled_ = false;
};

} // namespace tolva
