#pragma once

#include "engine/run/thinking_blocks.h"

#include <QString>

namespace tolva {

// What a streaming answer's text holds, kept up to date piece by piece: its
// split into visible text and thinking, and whether the visible text holds a
// tool call written as markup. Each piece walks only the characters it added
// (and the few before them that a marker cut over two pieces could begin in),
// where splitting and searching the whole text again at every piece would cost
// as much as the answer is long. The results are those of ThinkingBlocks::split
// and XMLToolCallParser::containsXMLToolCalls on the whole text, however the
// text was cut into pieces.
class StreamedTextScan {
public:
    // `text` is the whole text so far and extends the text of the last call.
    void extend(const QString& text);

    // The split of the text of the last call.
    const ThinkingSplit& split() const { return split_; }
    // Whether the visible text of that split holds a call written as markup.
    bool visibleHasToolMarkup() const { return toolMarkup_; }

private:
    // How much of the end of `text`, from `from` on, could be the beginning
    // of `marker` still cut off.
    static qsizetype unfinishedMarker(const QString& text, qsizetype from, const QString& marker);
    void searchToolMarkup();

    // The text up to `scanned_` is decided: what of it is visible, what is
    // thought, and whether it ends inside a thinking block. The rest is the
    // beginning of a marker, or nothing.
    qsizetype scanned_ = 0;
    bool inside_ = false;
    bool opened_ = false;
    QString settledVisible_;
    QString settledThinking_;
    ThinkingSplit split_;

    // The decided visible text is searched up to here; markup found in it
    // stays found, for that text only grows.
    qsizetype toolSearched_ = 0;
    bool settledToolMarkup_ = false;
    bool toolMarkup_ = false;
};

} // namespace tolva
