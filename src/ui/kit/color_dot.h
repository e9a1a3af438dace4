#pragma once

#include <QColor>
#include <QWidget>

namespace tolva {

// A small filled circle in one colour: a state at a glance.
class ColorDot final : public QWidget {
public:
    explicit ColorDot(int side, QWidget* parent = nullptr);

    const QColor& color() const { return color_; }
    void setColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor color_;
};

} // namespace tolva
