#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QString>
#include <optional>

namespace tolva {

// A chip of the status bar: a small symbol and a word in one colour, on an
// optional rounded background. A chip that is not clickable lets clicks through.
class StatusChip final : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int kSymbolSize = 10;
    static constexpr int kSpacing = 4;
    static constexpr int kCornerRadius = 4;

    explicit StatusChip(bool clickable, QWidget* parent = nullptr);

    // `symbol` is an icon-map key; its colour follows `color`.
    void setContent(const QString& symbol, const QString& text, const QColor& color);
    void setBackground(std::optional<QColor> background);
    // The symbol in a colour of its own; none gives it the text's.
    void setSymbolColor(std::optional<QColor> color);

    const QString& symbol() const { return symbol_; }
    const QColor& color() const { return color_; }
    QColor symbolColor() const { return symbolColor_.value_or(color_); }
    const std::optional<QColor>& background() const { return background_; }

    // Looks up ahead the picture of a symbol the chip may show later: the first
    // look-up of a symbol reads the desktop's theme.
    void prepareSymbol(const QString& symbol) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QMargins padding() const;

    QString symbol_;
    QColor color_;
    std::optional<QColor> symbolColor_;
    std::optional<QColor> background_;
};

} // namespace tolva
