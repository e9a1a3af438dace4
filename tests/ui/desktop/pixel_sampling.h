#pragma once

// What a person sees in a picture of the window: which colour is the
// background of an area, which stands out of it as text or a symbol, and how
// well the two can be told apart.

#include <QColor>
#include <QImage>
#include <QRect>
#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

namespace tolva::test {

// WCAG's relative luminance and contrast ratio of two opaque colours.
inline double luminance(QRgb rgb) {
    const auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(rgb)) + 0.7152 * channel(qGreen(rgb)) + 0.0722 * channel(qBlue(rgb));
}

inline double contrast(QRgb a, QRgb b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Inside `area` of `shot`: the background is the commonest colour, the text the
// colour that stands out most from it.
inline std::pair<QRgb, QRgb> backgroundAndText(const QImage& shot, const QRect& area) {
    std::map<QRgb, int> counts;
    const QRect inside = area.intersected(shot.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            ++counts[shot.pixel(x, y) | 0xFF000000];
        }
    }
    if (counts.empty()) {
        return {0, 0};
    }
    const QRgb background = std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) {
                                return a.second < b.second;
                            })->first;
    QRgb text = background;
    for (const auto& [colour, count] : counts) {
        if (contrast(colour, background) > contrast(text, background)) {
            text = colour;
        }
    }
    return {background, text};
}

// How many pixels of `shot` are of the hue of `colour`, strong enough to be
// told from a grey: a symbol drawn in it, however faded or smoothed its edges.
inline int pixelsOfHue(const QImage& shot, const QColor& colour, int hueTolerance = 12) {
    const int hue = colour.hsvHue();
    int count = 0;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            const QColor pixel(shot.pixel(x, y));
            const int distance = std::abs(pixel.hsvHue() - hue);
            count += pixel.hsvSaturation() >= 90 && pixel.value() >= 80 &&
                             std::min(distance, 360 - distance) <= hueTolerance
                         ? 1
                         : 0;
        }
    }
    return count;
}

} // namespace tolva::test
