#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QString>
#include <optional>

class QFont;
class QHBoxLayout;
class QLabel;

namespace tolva {

class MessageRowGlyph;

// A chrome-less button of the chat rows whose face is a row of child widgets
// (a glyph, texts, badges), with an optional rounded or capsule background.
// The children let every click through to the button.
class MessageRowButton : public QAbstractButton {
    Q_OBJECT

public:
    // A radius below zero draws a capsule.
    static constexpr double kCapsule = -1;

    explicit MessageRowButton(QWidget* parent = nullptr);
    // The common face: an optional symbol and a plain text, `spacing` apart.
    MessageRowButton(const QString& symbol, double symbolSize, const QString& text, const QFont& font,
                     int spacing, QWidget* parent = nullptr);

    QHBoxLayout* row() const { return row_; }
    // Puts `part` on the face, after what is there.
    void addPart(QWidget* part, int stretch = 0, Qt::Alignment alignment = {});

    // The glyph and text of the common face; null for other faces.
    MessageRowGlyph* glyph() const { return glyph_; }
    QLabel* textLabel() const { return textLabel_; }
    void setSymbol(const QString& symbol);
    void setLabelText(const QString& text);
    // Colours the glyph and the text of the common face.
    void setContentColor(const QColor& color);

    void setBackground(std::optional<QColor> fill, double radius = 0,
                       std::optional<QColor> stroke = std::nullopt);

    // A banner's two buttons: its action, symbol and title in `tint` on a capsule
    // of it at 12 %; its close, an "xmark" in `tint`.
    static MessageRowButton* bannerAction(const QString& symbol, const QString& title, const QColor& tint,
                                          QWidget* parent);
    static MessageRowButton* bannerClose(const QColor& tint, QWidget* parent);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QHBoxLayout* row_;
    MessageRowGlyph* glyph_ = nullptr;
    QLabel* textLabel_ = nullptr;
    std::optional<QColor> fill_;
    std::optional<QColor> stroke_;
    double radius_ = 0;
};

} // namespace tolva
