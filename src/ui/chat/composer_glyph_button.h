#pragma once

#include <QAbstractButton>
#include <QColor>

namespace tolva {

// A flat round button of the composer: a filled circle with a small glyph
// drawn on it, so its colours follow the palette exactly.
class ComposerGlyphButton final : public QAbstractButton {
    Q_OBJECT

public:
    enum class Glyph { plus, arrowUp, stopSquare, microphone, microphoneFilled, closeCircle };

    ComposerGlyphButton(Glyph glyph, int diameter, QWidget* parent = nullptr);

    Glyph glyph() const { return glyph_; }
    void setGlyph(Glyph glyph);
    QColor glyphColor() const { return glyphColor_; }
    QColor fillColor() const { return fillColor_; }
    void setColors(const QColor& glyph, const QColor& fill);

    QSize sizeHint() const override { return {diameter_, diameter_}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Glyph glyph_;
    int diameter_;
    QColor glyphColor_;
    QColor fillColor_ = Qt::transparent;
};

} // namespace tolva
