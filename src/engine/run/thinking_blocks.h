#pragma once

#include <QString>
#include <optional>

namespace tolva {

// An answer text split into what the user is shown and what the model thought
// aloud between "<thinking>" and "</thinking>".
struct ThinkingSplit {
    // The text with every thinking block removed, its markers included.
    QString visible;
    // The insides of all blocks in order, joined with nothing between them; a
    // block that is not closed reaches to the end of the text. None when the
    // text opens no block, so the caller keeps the thinking it had.
    std::optional<QString> thinking;

    bool operator==(const ThinkingSplit&) const = default;
};

namespace ThinkingBlocks {

// Both markers are matched literally and case-sensitively. A closing marker
// without an opening one stays in the visible text.
inline const QString kOpen = QStringLiteral("<thinking>");
inline const QString kClose = QStringLiteral("</thinking>");

// Pure; a streamed answer is split whole again after every chunk, so a marker
// cut over two chunks is found once its second half arrives.
ThinkingSplit split(const QString& text);

} // namespace ThinkingBlocks

} // namespace tolva
