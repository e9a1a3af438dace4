#include "tools/exec/output_cut.h"

#include "core/graphemes.h"
#include "tools/exec/process_runner.h"

namespace tolva::OutputCut {

namespace {

QString cut(const QString& head, qsizetype length, const QString& end) {
    return Graphemes::prefix(head, ProcessRunner::kShellHeadCharacters) +
           truncationMarker(length - ProcessRunner::kShellHeadCharacters - ProcessRunner::kShellTailCharacters) +
           Graphemes::suffix(end, ProcessRunner::kShellTailCharacters);
}

} // namespace

QString truncationMarker(qsizetype droppedCharacters) {
    return QStringLiteral("\n\n[... %1 characters truncated ...]\n\n").arg(droppedCharacters);
}

QString wholeText(const CapturedOutput& output) {
    if (output.isComplete()) {
        return output.head();
    }
    return output.head() + truncationMarker(output.droppedCharacters()) + output.tail();
}

QString shellCut(const QString& text) {
    const qsizetype length = Graphemes::count(text);
    return length <= ProcessRunner::kShellCharacterLimit ? text : cut(text, length, text);
}

QString shellCut(const CapturedOutput& output) {
    if (output.isComplete()) {
        return shellCut(output.head());
    }
    const qsizetype length =
        Graphemes::count(output.head()) + output.droppedCharacters() + Graphemes::count(output.tail());
    return cut(output.head(), length, output.tail());
}

} // namespace tolva::OutputCut
