#pragma once

#include <QColor>
#include <QWidget>

class QVariantAnimation;

namespace tolva {

// A small spinning progress indicator: an open arc turning once a second while
// the spinner is visible (it stops while hidden, so a hidden one costs nothing).
class Spinner final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kSmallSide = 14;

    explicit Spinner(int side = kSmallSide, QWidget* parent = nullptr);
    ~Spinner() override;

    // The arc's colour; the text colour of the palette until set.
    void setColor(const QColor& color);
    bool isSpinning() const;

    QSize sizeHint() const override { return {side_, side_}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int side_;
    QColor color_;
    QVariantAnimation* turn_;
};

} // namespace tolva
