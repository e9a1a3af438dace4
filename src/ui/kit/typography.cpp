/*
 * Builds the fonts that views draw with. The shared ones are function-local statics: the first
 * call picks a family, a whole-pixel size and a weight, and later calls return that same object,
 * so a desktop font changed while the program runs does not reach them. A named text style
 * supplies the size and, unless the caller overrides it, the weight; a few fonts give their
 * numbers directly. Code fonts resolved from the user's setting are built anew at each call and
 * returned by value.
 */
#include "ui/kit/typography.h"

#include "ui/kit/code_font_choice.h"

#include <QFontDatabase>
#include <QStringList>
#include <algorithm>
#include <optional>

namespace tolva {

int pixelSize(TextStyle style) {
    switch (style) {
    case TextStyle::title:
        return 22;
    case TextStyle::title2:
        return 17;
    case TextStyle::title3:
        return 15;
    case TextStyle::headline:
        return 13;
    case TextStyle::body:
        return 13;
    case TextStyle::subheadline:
        return 11;
    // The three smallest styles share one size, so bodySmall(), caption() and captionSmall()
    // currently give equal fonts. Changing one case separates them.
    case TextStyle::footnote:
        return 10;
    case TextStyle::caption:
        return 10;
    case TextStyle::caption2:
        return 10;
    }
    // Reached only by a value that is none of the enumerators. With no default case above, a
    // compiler can still warn when a new style lacks a size.
    return 13;
}

namespace Typography {

namespace {

enum class Design { standard, rounded, monospaced };

// The headline is the only style that is bold by itself.
QFont::Weight ownWeight(TextStyle style) {
    return style == TextStyle::headline ? QFont::Bold : QFont::Normal;
}

// QFont takes its pixel size as an int above zero, so sizes are rounded and held at 1 or more:
// 12.5 gives 13, and 0.3 rounds to 0 and becomes 1.
int wholePixels(double size) {
    return std::max(1, qRound(size));
}

// Chooses the family only. The system font also carries a size and weight of its own, which make()
// overwrites.
QFont withDesign(Design design) {
    switch (design) {
    case Design::standard:
        return QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    case Design::rounded: {
        // No desktop ships a rounded system face; take one of the common rounded
        // families when present and the desktop's font otherwise.
        QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        // Qt tries the families in order. font.family() is read before setFamilies() replaces the
        // list, so the desktop's own family ends up last, as the fallback.
        font.setFamilies({QStringLiteral("Nunito"), QStringLiteral("Varela Round"),
                          QStringLiteral("M PLUS Rounded 1c"), QStringLiteral("Quicksand"), font.family()});
        return font;
    }
    case Design::monospaced: {
        QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        // The desktop's fixed font first, then the monospaced families that
        // Linux desktops commonly carry.
        font.setFamilies({font.family(), QStringLiteral("DejaVu Sans Mono"),
                          QStringLiteral("Liberation Mono"), QStringLiteral("Noto Sans Mono"),
                          QStringLiteral("monospace")});
        // The hint and the fixed pitch steer Qt's matching towards a monospaced face when none of
        // the named families is found.
        font.setStyleHint(QFont::Monospace);
        font.setFixedPitch(true);
        return font;
    }
    }
    return {};
}

// `size` may be fractional, as with a scaled code font. Setting the size in pixels replaces the
// point size the system font came with.
QFont make(double size, QFont::Weight weight, Design design = Design::standard) {
    QFont font = withDesign(design);
    font.setPixelSize(wholePixels(size));
    font.setWeight(weight);
    return font;
}

// Without a weight the style's own applies: the headline alone gives 13 pixels in Bold, while
// heading3() passes DemiBold and gets 13 pixels in DemiBold.
QFont styled(TextStyle style, std::optional<QFont::Weight> weight = std::nullopt,
             Design design = Design::standard) {
    return make(pixelSize(style), weight.value_or(ownWeight(style)), design);
}

} // namespace

const QFont& displayMedium() {
    static const QFont font = styled(TextStyle::title, QFont::Bold, Design::rounded);
    return font;
}
const QFont& heading1() {
    static const QFont font = styled(TextStyle::title2, QFont::Bold);
    return font;
}
const QFont& heading2() {
    static const QFont font = styled(TextStyle::title3, QFont::Bold);
    return font;
}
const QFont& heading3() {
    static const QFont font = styled(TextStyle::headline, QFont::DemiBold);
    return font;
}
const QFont& bodyLarge() {
    static const QFont font = styled(TextStyle::body);
    return font;
}
// Not TextStyle::body: this is the 11 pixel subheadline, and the 13 pixel body style is
// bodyLarge().
const QFont& body() {
    static const QFont font = styled(TextStyle::subheadline);
    return font;
}
const QFont& bodyMedium() {
    static const QFont font = styled(TextStyle::subheadline, QFont::Medium);
    return font;
}
const QFont& bodySemibold() {
    static const QFont font = styled(TextStyle::subheadline, QFont::DemiBold);
    return font;
}
const QFont& bodySmall() {
    static const QFont font = styled(TextStyle::footnote);
    return font;
}
const QFont& bodySmallMedium() {
    static const QFont font = styled(TextStyle::footnote, QFont::Medium);
    return font;
}
const QFont& bodySmallSemibold() {
    static const QFont font = styled(TextStyle::footnote, QFont::DemiBold);
    return font;
}
const QFont& caption() {
    static const QFont font = styled(TextStyle::caption);
    return font;
}
const QFont& captionSemibold() {
    static const QFont font = styled(TextStyle::caption, QFont::DemiBold);
    return font;
}
const QFont& captionSmall() {
    static const QFont font = styled(TextStyle::caption2);
    return font;
}
const QFont& captionSmallMedium() {
    static const QFont font = styled(TextStyle::caption2, QFont::Medium);
    return font;
}
const QFont& captionSmallSemibold() {
    static const QFont font = styled(TextStyle::caption2, QFont::DemiBold);
    return font;
}
// The size is given here and not through a TextStyle, so a change in pixelSize() leaves this font
// as it is.
const QFont& micro() {
    static const QFont font = make(10, QFont::Normal);
    return font;
}
const QFont& microSemibold() {
    static const QFont font = make(10, QFont::DemiBold);
    return font;
}
const QFont& sidebarTitle() {
    static const QFont font = styled(TextStyle::body, QFont::Bold, Design::rounded);
    return font;
}
const QFont& code() {
    static const QFont font = styled(TextStyle::caption, std::nullopt, Design::monospaced);
    return font;
}
// Equal to code() and codeMicro() while caption and caption2 are both 10 pixels.
const QFont& codeSmall() {
    static const QFont font = styled(TextStyle::caption2, std::nullopt, Design::monospaced);
    return font;
}
const QFont& codeMicro() {
    static const QFont font = make(10, QFont::Normal, Design::monospaced);
    return font;
}
const QFont& splashTitle() {
    static const QFont font = make(30, QFont::Bold, Design::rounded);
    return font;
}
const QFont& sparkleIcon() {
    static const QFont font = make(9, QFont::Bold);
    return font;
}
const QFont& emptyStateIcon() {
    static const QFont font = make(48, QFont::Medium);
    return font;
}

QFont systemMonospacedFont(double size) {
    return make(size, QFont::Normal, Design::monospaced);
}

QFont resolveCodeFont(double size, const UserDefaults& defaults) {
    // A missing setting and an empty one are treated alike from here on.
    const QString stored = defaults.string(kCodeFontKey).value_or(QString());
    if (stored.isEmpty() || stored == kSystemMonoName) {
        return systemMonospacedFont(size);
    }
    // One stored choice can stand for several family names; the first one installed wins. An empty
    // list falls through to the system font below.
    for (const QString& family : codeFontFamilies(stored)) {
        if (QFontDatabase::hasFamily(family)) {
            // This path bypasses make(), so it has to round the size itself. Using wholePixels()
            // too keeps the pixel size the same whichever family is found. The weight stays at
            // QFont's default, which is normal.
            QFont font(family);
            font.setPixelSize(wholePixels(size));
            // Characters the family lacks come from a monospaced fallback.
            font.setStyleHint(QFont::Monospace);
            return font;
        }
    }
    return systemMonospacedFont(size);
}

} // namespace Typography

} // namespace tolva
