#pragma once

#include "os/clock.h"
#include "ui/chat/line_diff.h"
#include "ui/kit/color_scheme.h"

#include <QFrame>
#include <QList>
#include <QString>
#include <memory>

class QLabel;
class QTextEdit;
class QToolButton;

namespace tolva {

class DiffRowsView;
class MessageRowGlyph;
class ThemeManager;

// One file's change as a collapsible unified diff: a header with the path, the
// added and removed counts and, while open, Copy; below it the rows with their
// old and new line numbers. The rows are worked out once for the two texts.
class InlineDiffCard final : public QFrame {
    Q_OBJECT

public:
    using DiffType = LineDiff::DiffType;
    using DiffLine = LineDiff::DiffLine;

    static constexpr int kRowHeight = 18;
    static constexpr int kMaximumListHeight = 400;
    static constexpr std::chrono::milliseconds kCopiedDuration{1500};

    struct Colors {
        QColor background;
        QColor added;
        QColor removed;
        QColor lineNumber;
        static Colors of(ColorScheme scheme);
    };

    InlineDiffCard(ThemeManager& theme, const QString& filePath, const QString& originalContent,
                   const QString& newContent, bool isExpanded = false, Clock& clock = Clock::system(),
                   QWidget* parent = nullptr);
    ~InlineDiffCard() override;

    const QList<DiffLine>& rows() const { return rows_; }
    qsizetype addedCount() const { return LineDiff::countOf(rows_, DiffType::added); }
    qsizetype removedCount() const { return LineDiff::countOf(rows_, DiffType::removed); }
    // The rows as text: each a prefix (" ", "+" or "-"), a space and the line,
    // joined by line feeds; no header, no numbers.
    QString diffText() const;

    bool isExpanded() const { return isExpanded_; }
    void setExpanded(bool expanded);
    void toggle();
    // Puts diffText() on the clipboard and shows "Copied" for 1.5 s.
    void copyDiff();
    bool copiedDiff() const { return copiedDiff_; }

    QToolButton& copyButton() const { return *copyButton_; }
    QLabel& pathLabel() const { return *path_; }
    QLabel& addedBadge() const { return *addedBadge_; }
    QLabel& removedBadge() const { return *removedBadge_; }
    QTextEdit& list() const;
    // The height the open list takes: its rows and padding, at most 400.
    int listHeight() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void restyle();
    void showCopyState();
    void elidePath();

    ThemeManager& theme_;
    Clock& clock_;
    QString filePath_;
    QList<DiffLine> rows_;
    bool isExpanded_;
    bool copiedDiff_ = false;
    // Each copy starts its own reset; the first to end turns "Copied" off.
    std::vector<std::unique_ptr<ClockTimer>> copyResets_;

    QWidget* header_;
    MessageRowGlyph* chevron_;
    MessageRowGlyph* fileIcon_;
    QLabel* path_;
    QLabel* addedBadge_;
    QLabel* removedBadge_;
    QToolButton* copyButton_;
    QFrame* divider_;
    DiffRowsView* list_;
};

} // namespace tolva
