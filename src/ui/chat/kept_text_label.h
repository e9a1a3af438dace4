#pragma once

#include <QFont>
#include <QLabel>
#include <QString>
#include <QTextLayout>
#include <memory>
#include <optional>

namespace tolva {

// A plain-text label that shapes its line once per text, font and size and
// draws the kept shape at every paint, with the pixels a QLabel gives.
//
// A QLabel lays its text out anew at each paint. The markers of list items
// and the headers of code blocks repaint whenever the block around them
// does, which a streaming answer makes happen at nearly every drawing.
// Anything the kept shape does not cover (word wrap, several lines, tabs, a
// frame or margin, selectable or disabled text, right-to-left text, an
// underlined font) is painted by QLabel itself.
class KeptTextLabel final : public QLabel {
public:
    explicit KeptTextLabel(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Shape {
        QString text;
        QFont font;
        int dpi = 0;
        std::unique_ptr<QTextLayout> layout;
        // The line's box as a QLabel places it: its natural width and height.
        double width = 0;
        double height = 0;
    };

    bool drawsItself() const;
    const Shape& shape();

    std::optional<Shape> shape_;
};

} // namespace tolva
