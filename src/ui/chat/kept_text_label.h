#pragma once

#include <QFont>
#include <QLabel>
#include <QString>
#include <QTextLayout>
#include <memory>
#include <optional>

class QPainter;
class QPaintDevice;

namespace tolva {

// One line of plain text shaped once and drawn, as often as asked, with the
// pixels QPainter::drawText(area, alignment, text) gives: drawing text lays
// it out anew each time, which for labels and line numbers repainted at
// nearly every drawing of a streaming answer is most of their cost.
class KeptTextLine {
public:
    // Whether `text` is a line kept shapes draw as drawText does: no line
    // breaks, tabs or length variants, which drawText treats apart, no white
    // space at either end, which it measures apart, and left to right.
    static bool fits(const QString& text);

    // `font` as the painter will hold it; `device` is what it is drawn on.
    KeptTextLine(const QString& text, const QFont& font, QPaintDevice* device);

    // Whether this is `text` in `font` on `device`, sized for its screen.
    bool matches(const QString& text, const QFont& font, const QPaintDevice& device) const;
    // Draws with the painter's pen, clipped to `area` where it overflows.
    void draw(QPainter& painter, const QRectF& area, Qt::Alignment alignment) const;

private:
    QString text_;
    QFont font_;
    int dpi_;
    std::unique_ptr<QTextLayout> layout_;
    // The line's box as drawText places it: its natural width and height.
    double width_ = 0;
    double height_ = 0;
};

// A plain-text label that keeps its line shaped between paints: the markers
// of list items and the headers of code blocks repaint whenever the block
// around them does. Anything a kept line does not cover (word wrap, several
// lines, a frame or margin, selectable or disabled text, an underlined font)
// is painted by QLabel itself.
class KeptTextLabel final : public QLabel {
public:
    explicit KeptTextLabel(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool drawsItself() const;

    std::optional<KeptTextLine> line_;
};

} // namespace tolva
