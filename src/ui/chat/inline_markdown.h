#pragma once

#include "ui/kit/theme_palette.h"

#include <QFlags>
#include <QList>
#include <QPalette>
#include <QString>
#include <QStringView>
#include <QUrl>
#include <optional>

class QTextCursor;
class QTextCharFormat;

namespace tolva {

// One run of styled inline text. The styles say what the markers meant; the
// colours and fonts are chosen when the runs are written into a document, so a
// theme change shows at the next render.
struct InlineRun {
    enum class Style {
        none = 0,
        emphasized = 0x1,    // *a*, and with strong for ***a***
        strong = 0x2,        // **a**
        strikethrough = 0x4, // ~~a~~
        code = 0x8,          // `a`: code font, accent on a faint accent background
        link = 0x10,         // [a](b): accent colour, underlined
    };
    Q_DECLARE_FLAGS(Styles, Style)

    QString text;
    Styles styles;
    // The parsed target of a link run; absent for other runs and for a target
    // that is not a URL. Relative references are kept as they are.
    std::optional<QUrl> url;

    bool operator==(const InlineRun&) const = default;
};
Q_DECLARE_OPERATORS_FOR_FLAGS(InlineRun::Styles)

// The inline runs of one block's text, adjacent runs of equal style merged.
using AttributedString = QList<InlineRun>;

// The inline markers of block texts (paragraphs, headings, items, quotes,
// table cells): a single left-to-right pass with fixed precedence, bold-italic,
// bold, strike-through, code span, link, italic. Markers do not nest, but for
// code spans: inside a styled run a code span is code in that run's styles,
// shown without its backticks; every other marker there is text. There is no
// escape character, and underscores never mark emphasis.
namespace InlineMarkdown {

AttributedString buildAttributedString(QStringView text);

// Writes `runs` at the cursor as plain text runs, each with `base` merged with
// its style: italic, bold, struck out; a code run in the medium-weight code font
// of the body size (bold or italic as its run is) with `effectiveAccent` on
// `effectiveAccent` at 0.1 opacity;
// a link run in `effectiveAccent`, underlined, and an anchor only when
// isOpenableLink() allows its URL, so that no other link is clickable.
// Adaptive tokens resolve against `appearance`, the palette of the view.
void insertRuns(QTextCursor& cursor, const AttributedString& runs, const ThemePalette& palette,
                const QTextCharFormat& base, const QPalette& appearance);

// Only web and mail addresses leave the application from a message.
bool isOpenableLink(const QUrl& url);
// Opens the address with the desktop's handler when isOpenableLink() allows it;
// false when it was refused or the desktop could not open it.
bool openLink(const QUrl& url);

} // namespace InlineMarkdown

} // namespace tolva
