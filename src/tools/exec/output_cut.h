#pragma once

#include "tools/exec/captured_output.h"

#include <QList>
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

// The first `limit` lines of `head`, the start of a stream that splits into
// `pieces` pieces at its line feeds, then "\n[... K more lines]" for the rest;
// the whole of `head` when there are no more than `limit` pieces.
QString lineCut(const QString& head, qsizetype pieces, qsizetype limit);

// `answer` followed, when the output held bytes that are not UTF-8, by one line
// that says so: each of them reads "\xNN" in it, which the program did not print.
QString withEscapedBytesNote(QString answer, qsizetype escapedBytes);

// An answer put together from texts and streams, cut as one text by shellCut():
// what a stream dropped past the memory bound counts where it fell, so the
// marker names every character the answer leaves out.
class Pieces {
public:
    void append(const QString& text);
    void append(const CapturedOutput& output);

    bool isEmpty() const;
    QString shellCut() const;

private:
    struct Piece {
        QString text;
        // Characters known only by their count; set on pieces without text.
        qsizetype dropped = 0;
    };
    QList<Piece> pieces_;
};

} // namespace OutputCut

} // namespace tolva
