#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>
#include <QWidget>
#include <optional>

class QVariantAnimation;

namespace tolva {

// A small symbol of the chat rows, named by its symbol key ("checkmark",
// "doc.text", ...), drawn in one colour and optionally centred on a filled or
// outlined circle: the kit's icon for the key when the desktop's theme has
// one, else a glyph of the font (a key without either draws a dot). The key
// "spinner" draws a turning arc instead.
class MessageRowGlyph final : public QWidget {
    Q_OBJECT

public:
    inline static const QString kSpinner = QStringLiteral("spinner");

    MessageRowGlyph(const QString& symbol, double pixelSize, QWidget* parent = nullptr);
    ~MessageRowGlyph() override;

    const QString& symbol() const { return symbol_; }
    void setSymbol(const QString& symbol);
    const QColor& color() const { return color_; }
    void setColor(const QColor& color);
    void setBold(bool bold);
    // A circle of `diameter` behind the glyph; the widget grows to hold it.
    void setCircle(double diameter, std::optional<QColor> fill, std::optional<QColor> stroke = std::nullopt,
                   double strokeWidth = 1.0);

    // The glyph drawn for a key; empty for the spinner.
    static QString glyphFor(const QString& symbol);

    QSize sizeHint() const override;

    // Makes the picture the next paint draws, as that paint would: the first
    // one of a symbol looks it up in the desktop's theme, which takes a frame's
    // worth of time. A glyph hidden until it is hovered can so be made ready
    // ahead.
    void prepare();
    // Looks up ahead what showing `symbol` later first needs, the font that has
    // its glyph (measured by the size hint) and its picture in the theme, and
    // keeps showing what it shows now.
    void prepareSymbol(const QString& symbol) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void updateSpinner();
    int iconSide() const;
    void prefetchSymbol() const;

    QString symbol_;
    double pixelSize_;
    QColor color_ = Qt::gray;
    bool bold_ = false;
    double circleDiameter_ = 0;
    std::optional<QColor> circleFill_;
    std::optional<QColor> circleStroke_;
    double circleStrokeWidth_ = 1.0;
    QVariantAnimation* spin_ = nullptr;
    // The tinted icon last drawn, made again only when what it shows changes.
    struct IconKey {
        QString symbol;
        QColor color;
        int side = 0;
        qreal ratio = 0;
    };
    IconKey iconKey_;
    QPixmap icon_;
};

} // namespace tolva
