#pragma once

#include <QMargins>

class QHBoxLayout;
class QPainter;
class QVBoxLayout;
class QWidget;

namespace tolva {

class MessageRowButton;
class ThemeManager;

// The frame the cards above the composer share: a rounded card in bgCard with
// an accent outline, inset from the card widget's edges, with 1-pixel rules
// between its sections and an "xmark" close button in its header. A card lays
// its column out inside contentMargins() and calls paint() from its paintEvent.
// The parts read the palette when they draw or the theme changes, so a card
// that outlives a theme switch shows the new colours.
namespace ComposerCardChrome {

inline constexpr double kCornerRadius = 12;
// The padding outside the outline: at the sides, and below, towards the composer.
inline constexpr QMargins kOuterPadding{14, 0, 14, 6};

// The outer padding plus the outline, so no section draws over the stroke.
QMargins contentMargins();
// The card's column of sections, laid out inside contentMargins() without spacing.
QVBoxLayout* column(QWidget& card);
// The header row of a card: its symbol, titles and close button go here.
QHBoxLayout* headerRow();
// Background and outline of `card`, drawn in its rectangle less the outer padding.
void paint(QPainter& painter, const QWidget& card, const ThemeManager& theme);
// A full-width rule 1 pixel high in borderSubtle.
QWidget* rule(const ThemeManager& theme, QWidget* parent);
// The header's close button: "xmark", 20 x 20, tooltip and accessible name "Cancel".
MessageRowButton* closeButton(ThemeManager& theme, QWidget* parent);

} // namespace ComposerCardChrome

} // namespace tolva
