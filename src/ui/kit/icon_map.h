#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QStringList>

namespace tolva {

// The symbol names the views are written with ("folder.fill", "checkmark.circle")
// stay the keys of every icon; this one table turns them into icons of the
// desktop's freedesktop theme, with breeze as the theme looked in when the
// desktop's lacks a name. GUI thread only.
namespace IconMap {

// A picture that, tinted, covers more than this share of its square with
// pixels more than half opaque is no symbol but a filled block.
inline constexpr double kLargestOpaqueShare = 0.6;
inline constexpr int kOpaqueAlpha = 127;

// The freedesktop names tried for a symbol, best first: those of the symbol
// itself, then those of its family (the part before the first dot, so every
// "doc.*" symbol finds a document icon; an arrow's family picture points the
// way its name says). Empty for a symbol the table does not know, which then
// draws nothing.
QStringList themeNames(const QString& symbol);

// The first of themeNames() the desktop's theme or breeze has that is drawn in
// lines and shapes, not as a full-colour picture, else the application's own
// SVG of the symbol or of its family; a null icon when there is neither.
QIcon icon(const QString& symbol);
// What icon() draws from: the theme icon's name or the bundled file's path;
// empty when it draws nothing.
QString source(const QString& symbol);

// The symbol at `pixelSize` device-independent pixels, every pixel painted in
// `color` (the shape kept, its own colours dropped), so it can take an accent
// like a glyph of the font. Null for a symbol without icon.
QPixmap tinted(const QString& symbol, int pixelSize, const QColor& color, qreal devicePixelRatio = 1.0);

// Looks the symbol up and draws it at `pixelSize` on a later turn of the event
// loop, one symbol a turn, so that the first paint of a view made now finds it
// ready: a window's first frame would otherwise look up every symbol it shows
// at once, in the theme's folders, and parse each picture. Nothing for a
// symbol already looked up or already waiting.
void prefetch(const QString& symbol, int pixelSize, qreal devicePixelRatio);

} // namespace IconMap

} // namespace tolva
