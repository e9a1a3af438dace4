/*
 * Splits an answer at its thinking markers in one forward pass, moving a view past each closed
 * block.
 */
#include "engine/run/thinking_blocks.h"

#include <QStringView>

namespace tolva::ThinkingBlocks {

ThinkingSplit split(const QString& text) {
    if (!text.contains(kOpen)) {
        return {text, std::nullopt};
    }
    QString visible;
    QString thinking;
    QStringView rest(text);
    for (;;) {
        const qsizetype open = rest.indexOf(kOpen);
        if (open < 0) {
            break;
        }
        visible += rest.left(open);
        const QStringView after = rest.mid(open + kOpen.size());
        const qsizetype close = after.indexOf(kClose);
        if (close < 0) {
            thinking += after;
            // The unclosed block has taken all that was left; without this reset the append after
            // the loop would show it as visible text too.
            rest = QStringView();
            break;
        }
        thinking += after.left(close);
        rest = after.mid(close + kClose.size());
    }
    visible += rest;
    return {visible, thinking};
}

} // namespace tolva::ThinkingBlocks
