#pragma once

#include <QColor>
#include <QRectF>
#include <array>
#include <unordered_map>
#include <vector>

class QImage;
class QPainter;

namespace tolva {

// Fills a rounded rectangle with a colour fading sideways into another,
// antialiased, by writing the pixels of a 32-bit premultiplied or opaque image
// itself. A painter fills such a shape through a general path rasteriser, which
// costs microseconds a shape; a timeline draws thousands of small ones. The
// coverage of every pixel is the exact area of the shape over it: separable
// sums over the straight parts and the area under each corner's quarter
// ellipse, so fractional edges and bars narrower than their radius come out
// as a painter's antialiasing would draw them.
class RoundedBarFill {
public:
    // Fills through the painter's image when nothing but a scale and a shift
    // maps it to the pixels, nothing clips it, it blends source over and the
    // radius is at most 64 pixels; false, with nothing drawn, when the
    // painter must draw the shape itself.
    bool paint(QPainter& painter, const QRectF& rect, qreal radius, const QColor& from, const QColor& to);

    // `rect` and `radius` in the image's pixels; the colour runs from `from`
    // at the left edge to `to` at the right, blended in premultiplied form. A
    // rectangle without width or height fills nothing. A corner takes memory
    // by its radius squared.
    void fill(QImage& image, const QRectF& rect, qreal radius, const QColor& from, const QColor& to);

private:
    // The area of a corner's quarter ellipse over each of its pixels, row by
    // row from the outer pixel inwards.
    struct Corner {
        int columns = 0;
        int rows = 0;
        std::vector<float> areas;
    };
    // The corner whose outer edges lie `outside` and `above` into its outer
    // pixel; kept when it is a full circle's, else made in `scratch`.
    const Corner& corner(double outside, double above, double rx, double ry, Corner& scratch);
    void makeCorner(double outside, double above, double rx, double ry, Corner& corner);

    std::unordered_map<quint64, Corner> corners_;
    std::array<Corner, 4> scratch_;
    std::vector<double> sides_;
    std::vector<double> sideAreas_;
    // Scratch rows, kept between shapes so that a fill allocates nothing.
    std::vector<quint32> colors_;
    std::vector<float> inner_;
    std::vector<float> outer_;
    std::vector<float> coverage_;
    // The sources of every row between the corners, which are all alike.
    std::vector<quint32> middle_;
};

} // namespace tolva
