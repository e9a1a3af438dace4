#pragma once

#include "tools/exec/captured_output.h"

#include <QString>

namespace tolva {

// How tool answers made of program output are cut: one form for every executor,
// so the model always reads the same marker.
namespace OutputCut {

// "\n\n[... N characters truncated ...]\n\n".
QString truncationMarker(qsizetype droppedCharacters);

// The text of a stream; past the runner's memory bound, its head and tail
// around a marker for what fell out.
QString wholeText(const CapturedOutput& output);

// Past 30000 characters: the first 15000 and the last 5000 around a marker
// counting what was left out.
QString shellCut(const QString& text);
// The same for a stream, counting what fell out past the memory bound too.
QString shellCut(const CapturedOutput& output);

} // namespace OutputCut

} // namespace tolva
