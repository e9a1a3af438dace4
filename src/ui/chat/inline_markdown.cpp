/*
 * Turns the inline markers of one block of text into styled runs, then writes those runs into a
 * rich text document. Parsing walks a view of the input from left to right: each step takes a
 * complete span or link, or else one plain character, and drops what it took from the front. Every
 * piece of text reaches the result through one helper that merges equal neighbours. Runs carry
 * styles and an optional URL but no colours or fonts, which are picked at insertion. The same link
 * check decides there whether a run becomes an anchor, and later whether an address may be opened.
 */
#include "ui/chat/inline_markdown.h"

#include "ui/kit/typography.h"

#include <QDesktopServices>
#include <QTextCharFormat>
#include <QTextCursor>

namespace tolva::InlineMarkdown {

namespace {

// Padding on both sides of a code span. It becomes part of the run's text, and being non-breaking
// it cannot wrap onto another line apart from the code.
constexpr QChar kNoBreakSpace(0x00A0);

// Extends the last run when both styles and URL match, so two adjacent links with different
// targets stay separate runs. Empty text adds nothing, which lets callers pass empty pieces
// unchecked.
void append(AttributedString& runs, QStringView text, InlineRun::Styles styles,
            std::optional<QUrl> url = std::nullopt) {
    if (text.isEmpty()) {
        return;
    }
    if (!runs.isEmpty() && runs.back().styles == styles && runs.back().url == url) {
        runs.back().text.append(text);
        return;
    }
    runs.append(InlineRun{.text = text.toString(), .styles = styles, .url = std::move(url)});
}

// A span between `marker` at the start of `remaining` and its next occurrence:
// the inner text and how much of `remaining` it takes.
struct Span {
    QStringView inner;
    qsizetype consumed;
};

// The search for the closing marker starts past the opening one, so the two never overlap. For
// "**ab** c" the close is at 4, the inner text is "ab" and 6 characters are consumed. The result
// views the caller's text and must not outlive it.
std::optional<Span> delimited(QStringView remaining, QStringView marker) {
    if (!remaining.startsWith(marker)) {
        return std::nullopt;
    }
    const qsizetype close = remaining.indexOf(marker, marker.size());
    if (close < 0) {
        return std::nullopt;
    }
    return Span{remaining.sliced(marker.size(), close - marker.size()), close + marker.size()};
}

struct Link {
    QStringView label;
    QStringView target;
    qsizetype consumed;
};

// "[label](target)", the label ending at the first "]" and the target at the
// first ")" after the "(".
std::optional<Link> link(QStringView remaining) {
    if (!remaining.startsWith(u'[')) {
        return std::nullopt;
    }
    const qsizetype labelEnd = remaining.indexOf(u']', 1);
    // The bounds test must come before the index: in "[a]" the label ends at 2 and there is no
    // character 3 to read.
    if (labelEnd < 0 || labelEnd + 1 >= remaining.size() || remaining[labelEnd + 1] != u'(') {
        return std::nullopt;
    }
    const qsizetype targetEnd = remaining.indexOf(u')', labelEnd + 2);
    if (targetEnd < 0) {
        return std::nullopt;
    }
    // For "[ab](cd)" labelEnd is 3 and targetEnd is 7, giving "ab", "cd" and 8 consumed.
    return Link{remaining.sliced(1, labelEnd - 1), remaining.sliced(labelEnd + 2, targetEnd - labelEnd - 2),
                targetEnd + 1};
}

std::optional<QUrl> parsedUrl(QStringView target) {
    if (target.isEmpty()) {
        return std::nullopt;
    }
    QUrl url(target.toString(), QUrl::StrictMode);
    return url.isValid() ? std::optional(url) : std::nullopt;
}

// The text of a styled run: a code span inside it is still code (code binds
// closer than emphasis), in the run's other styles, and drawn without its
// backticks; the other markers stay text.
void appendStyled(AttributedString& runs, QStringView text, InlineRun::Styles styles,
                  const std::optional<QUrl>& url = std::nullopt) {
    while (!text.isEmpty()) {
        const qsizetype open = text.indexOf(u'`');
        const qsizetype close = open < 0 ? -1 : text.indexOf(u'`', open + 1);
        // With no closing backtick the rest goes out unchanged, a lone backtick included.
        if (close < 0) {
            append(runs, text, styles, url);
            return;
        }
        append(runs, text.first(open), styles, url);
        append(runs, kNoBreakSpace + text.sliced(open + 1, close - open - 1).toString() + kNoBreakSpace,
               styles | InlineRun::Style::code, url);
        text = text.sliced(close + 1);
    }
}

const QFont& codeSpanFont() {
    static const QFont font = [] {
        QFont f = Typography::systemMonospacedFont(pixelSize(TextStyle::body));
        f.setWeight(QFont::Medium);
        return f;
    }();
    return font;
}

} // namespace

AttributedString buildAttributedString(QStringView text) {
    using Style = InlineRun::Style;
    AttributedString runs;
    QStringView remaining = text;
    while (!remaining.isEmpty()) {
        qsizetype consumed = 0;
        // Longer markers are tried first, because "***" also starts with "**" and "*". Without a
        // closing "***" the next marker gets its turn: "***a**" becomes a strong "*a".
        if (const auto span = delimited(remaining, u"***")) {
            appendStyled(runs, span->inner, Style::emphasized | Style::strong);
            consumed = span->consumed;
        } else if (const auto span = delimited(remaining, u"**")) {
            appendStyled(runs, span->inner, Style::strong);
            consumed = span->consumed;
        } else if (const auto span = delimited(remaining, u"~~")) {
            appendStyled(runs, span->inner, Style::strikethrough);
            consumed = span->consumed;
        } else if (const auto span = delimited(remaining, u"`")) {
            const QString padded = kNoBreakSpace + span->inner.toString() + kNoBreakSpace;
            append(runs, padded, Style::code);
            consumed = span->consumed;
        } else if (const auto found = link(remaining)) {
            appendStyled(runs, found->label, Style::link, parsedUrl(found->target));
            consumed = found->consumed;
        } else if (const auto span = delimited(remaining, u"*")) {
            appendStyled(runs, span->inner, Style::emphasized);
            consumed = span->consumed;
        } else {
            // A surrogate pair is never split; no marker is a combining character.
            consumed = remaining.front().isHighSurrogate() && remaining.size() > 1 ? 2 : 1;
            append(runs, remaining.first(consumed), Style::none);
        }
        // Each branch consumes at least one character, so the loop ends.
        remaining = remaining.sliced(consumed);
    }
    return runs;
}

void insertRuns(QTextCursor& cursor, const AttributedString& runs, const ThemePalette& palette,
                const QTextCharFormat& base, const QPalette& appearance) {
    using Style = InlineRun::Style;
    const QColor accent = palette.effectiveAccent().resolved(appearance);
    for (const InlineRun& run : runs) {
        QTextCharFormat format = base;
        // The code font first: bold or italic code keeps its emphasis.
        if (run.styles.testFlag(Style::code)) {
            // This replaces all font properties of the base format, so code keeps the body size
            // even in a larger base.
            format.setFont(codeSpanFont(), QTextCharFormat::FontPropertiesAll);
            format.setForeground(accent);
            format.setBackground(palette.effectiveAccent().opacity(0.1F).resolved(appearance));
        }
        if (run.styles.testFlag(Style::emphasized)) {
            format.setFontItalic(true);
        }
        if (run.styles.testFlag(Style::strong)) {
            format.setFontWeight(QFont::Bold);
        }
        if (run.styles.testFlag(Style::strikethrough)) {
            format.setFontStrikeOut(true);
        }
        if (run.styles.testFlag(Style::link)) {
            format.setForeground(accent);
            format.setFontUnderline(true);
            // A refused or unparsed target still looks like a link but gets no anchor.
            if (run.url && isOpenableLink(*run.url)) {
                format.setAnchor(true);
                format.setAnchorHref(run.url->toString(QUrl::FullyEncoded));
            }
        }
        cursor.insertText(run.text, format);
    }
}

bool isOpenableLink(const QUrl& url) {
    if (!url.isValid()) {
        return false;
    }
    const QString scheme = url.scheme().toLower();
    // A mail address has no host; it sits in the URL's path. Relative references have no scheme
    // and fail the last test.
    if (scheme == u"mailto") {
        return !url.path().isEmpty();
    }
    return (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

bool openLink(const QUrl& url) {
    return isOpenableLink(url) && QDesktopServices::openUrl(url);
}

} // namespace tolva::InlineMarkdown
