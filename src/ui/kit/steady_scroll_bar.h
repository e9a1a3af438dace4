#pragma once

#include <QScrollBar>
#include <QStyle>
#include <optional>

namespace tolva {

// A scroll bar that paints again for a change of its range or value only where
// what it draws changes: nothing while the handle stays on its pixels, the
// strip the handle left and took when it moves. Under a long list whose last
// row grows, both change with every line while the handle moves by a pixel
// only now and then, and a style's whole bar (its groove, the handle's shading
// and outline) costs more to paint than the line that grew. At rest it is
// painted in bands a few dozen rows high, as a tall fill costs the raster
// engine a hand-off to its threads; each band comes out as the stock paint
// draws those rows. Where those bands cover every pixel, the bar marks itself
// opaque while the pointer is away, so Qt draws it alone rather than the
// window down to it for each move of its handle.
class SteadyScrollBar final : public QScrollBar {
public:
    explicit SteadyScrollBar(Qt::Orientation orientation, QWidget* parent = nullptr);

    // Sets the range (from 0), the page step and the value in one step: only
    // what differs from the last paint once all three are set is painted again.
    void place(int maximum, int pageStep, int value);

protected:
    void sliderChange(SliderChange change) override;
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    // What a paint shows of the range and value.
    struct Look {
        QRect handle;
        bool empty = false;
        bool atStart = false;
        bool atEnd = false;
        bool operator==(const Look&) const = default;
    };

    // Paints `region` at rest a band of rows at a time; false, painting
    // nothing, where the bands would not come out as the stock paint.
    bool paintInBands(const QRegion& region);
    // Asks for a paint of what the range and value change from the last paint.
    void updateChanged();
    Look look() const;
    QRect control(QStyle::SubControl part) const;
    // Opaque when the next paint is one in bands and the last one covered
    // every pixel.
    void followOpacity();

    std::optional<Look> painted_;
    bool bandsCover_ = false;
    bool placing_ = false;
    bool placedChange_ = false;
};

} // namespace tolva
