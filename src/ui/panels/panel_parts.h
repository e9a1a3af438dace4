#pragma once

#include <QColor>
#include <QMargins>
#include <QString>
#include <QWidget>
#include <chrono>

class QAbstractButton;
class QFont;
class QScrollArea;
class QHBoxLayout;
class QVBoxLayout;
class QLabel;
class QLayout;
class QToolButton;
class QWidget;

namespace tolva {

class RevealAnimator;
class ThemeManager;
class Transition;

// The palette tokens of the developer panels, resolved for the current appearance.
struct PanelColors {
    explicit PanelColors(const ThemeManager& theme);

    QColor bgDark;
    QColor bgCard;
    QColor bgElevated;
    QColor borderSubtle;
    QColor textPrimary;
    QColor textSecondary;
    QColor textMuted;
    QColor accent;
    QColor green;
};

// Small pieces the developer panels share.
namespace PanelParts {

// Plain text always: names come from the project's files and its tools.
QLabel* label(const QString& text, const QFont& font, const QColor& color, QWidget* parent);
void setTextColor(QWidget& widget, const QColor& color);
void setBackground(QWidget& widget, const QColor& color);
// A flat symbol button with the press-scaling style.
QToolButton* iconButton(const QString& symbol, int pixelSize, const QColor& color, const QString& toolTip,
                        QWidget* parent);
// A flat text button in `color` with the press-scaling style.
QToolButton* textButton(const QString& text, const QFont& font, const QColor& color, QWidget* parent);
// A full-width rule one pixel high.
QWidget* rule(const QColor& color, QWidget* parent);
// A label showing the symbol in `color`.
QLabel* symbol(const QString& name, int pixelSize, const QColor& color, QWidget* parent);
// Deletes every item of `layout` and the widgets they hold.
void clear(QLayout& layout);
// A frameless scroll area over a column whose rows the panel refills: `rows`
// is set to that column, laid out on the scroll area's body above a stretch.
QScrollArea* scrolledColumn(QVBoxLayout*& rows, QMargins margins, int spacing, QWidget* parent);
// A panel's header row (padded 10 by 8, items 8 apart) on a widget of its own,
// added to the end of `column`; the row's parent widget holds its items.
QHBoxLayout* headerRow(QVBoxLayout& column);

} // namespace PanelParts

// A list row that shows its action button and a faint background only while the
// pointer is over it.
class HoverRow : public QWidget {
public:
    HoverRow(ThemeManager& theme, QWidget* parent);

    bool isHovered() const { return hovered_; }

protected:
    // The button that comes and goes with the pointer; hidden at first.
    void setHoverButton(QAbstractButton* button);
    // The highlight and the button fade in and out over `duration` (ease in
    // and out) rather than changing at once.
    void setHoverFade(std::chrono::milliseconds duration);
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void setHovered(bool hovered);

    void paintHighlight(double strength);

    ThemeManager& theme_;
    QAbstractButton* hoverButton_ = nullptr;
    bool hovered_ = false;
    Transition* highlight_ = nullptr;
    RevealAnimator* buttonMotion_ = nullptr;
};

} // namespace tolva
