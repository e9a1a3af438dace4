/*
 * Shortens program output and puts a count of what is missing in its place. Both forms of
 * shellCut() go through Pieces, which keeps texts and gaps in the order they came, a gap being a
 * stretch known only by its length. The cut keeps the start and the end, and the marker adds up
 * gaps and cut text alike. Lengths are counted in graphemes, not in QString units.
 */
#include "tools/exec/output_cut.h"

#include "core/graphemes.h"
#include "tools/exec/process_runner.h"

#include <algorithm>

namespace tolva::OutputCut {

QString truncationMarker(qsizetype droppedCharacters) {
    return QStringLiteral("\n\n[... %1 characters truncated ...]\n\n").arg(droppedCharacters);
}

QString withEscapedBytesNote(QString answer, qsizetype escapedBytes) {
    if (escapedBytes <= 0) {
        return answer;
    }
    // arg() works on the note alone, so percent signs in the answer are left untouched.
    return answer +
           (escapedBytes == 1
                ? QStringLiteral("\n[The output held 1 byte that is not UTF-8; it is shown as \\xNN.]")
                : QStringLiteral("\n[The output held %1 bytes that are not UTF-8; each is shown as \\xNN.]")
                      .arg(escapedBytes));
}

QString wholeText(const CapturedOutput& output) {
    if (output.isComplete()) {
        return output.head();
    }
    return output.head() + truncationMarker(output.droppedCharacters()) + output.tail();
}

QString lineCut(const QString& head, qsizetype pieces, qsizetype limit) {
    if (pieces <= limit) {
        return head;
    }
    // Starting at -1 makes the first search begin at 0. With "a\nb\nc", 3 pieces and limit 2,
    // `end` goes to 1 and then 3, which gives "a\nb" and "1 more lines".
    qsizetype end = -1;
    for (qsizetype i = 0; i < limit; ++i) {
        end = head.indexOf(u'\n', end + 1);
        // `pieces` counts the whole stream while `head` is only its start, so the line feeds may
        // run out before the limit; all of `head` is then kept.
        if (end < 0) {
            end = head.size();
            break;
        }
    }
    // With limit 0 the loop never runs and `end` is still -1, for which left() would return the
    // whole string.
    return head.left(std::max<qsizetype>(end, 0)) +
           QStringLiteral("\n[... %1 more lines]").arg(pieces - limit);
}

QString shellCut(const QString& text) {
    Pieces pieces;
    pieces.append(text);
    return pieces.shellCut();
}

QString shellCut(const CapturedOutput& output) {
    Pieces pieces;
    pieces.append(output);
    return pieces.shellCut();
}

void Pieces::append(const QString& text) {
    // An empty text is how shellCut() recognises a gap, so one must never be stored as a text.
    if (!text.isEmpty()) {
        pieces_.append({text, 0});
    }
}

void Pieces::append(const CapturedOutput& output) {
    append(output.head());
    if (!output.isComplete()) {
        // The gap goes between head and tail, which is where the characters fell out.
        pieces_.append({QString(), output.droppedCharacters()});
        append(output.tail());
    }
}

bool Pieces::isEmpty() const {
    return pieces_.isEmpty();
}

QString Pieces::shellCut() const {
    // The texts before the first gap and after the last one; with no gap, both
    // are the whole text.
    const auto gap = [](const Piece& piece) { return piece.text.isEmpty(); };
    const auto firstGap = std::ranges::find_if(pieces_, gap);
    QString front;
    for (auto it = pieces_.begin(); it != firstGap; ++it) {
        front += it->text;
    }
    if (firstGap == pieces_.end()) {
        const qsizetype length = Graphemes::count(front);
        if (length <= ProcessRunner::kShellCharacterLimit) {
            return front;
        }
        // A text of 30000 characters is returned whole; one of 30001 keeps 15000 and 5000, and the
        // marker says 10001.
        return Graphemes::prefix(front, ProcessRunner::kShellHeadCharacters) +
               truncationMarker(length - ProcessRunner::kShellHeadCharacters -
                                ProcessRunner::kShellTailCharacters) +
               Graphemes::suffix(front, ProcessRunner::kShellTailCharacters);
    }
    // base() of a reverse iterator points one past the element found, hence the step back. A gap
    // surely exists here, because the case without one has returned.
    const auto lastGap = std::find_if(pieces_.rbegin(), pieces_.rend(), gap).base() - 1;
    QString back;
    qsizetype total = 0;
    for (auto it = pieces_.begin(); it != pieces_.end(); ++it) {
        // Texts between two gaps are counted but not shown: "ab", a gap of 10, "cd", a gap of 5
        // and "ef" total 21, and the marker says 17.
        total += gap(*it) ? it->dropped : Graphemes::count(it->text);
        if (it > lastGap) {
            back += it->text;
        }
    }
    const QString head = Graphemes::prefix(front, ProcessRunner::kShellHeadCharacters);
    const QString tail = Graphemes::suffix(back, ProcessRunner::kShellTailCharacters);
    // The kept parts may be shorter than their limits, so their real lengths are subtracted.
    return head + truncationMarker(total - Graphemes::count(head) - Graphemes::count(tail)) + tail;
}

} // namespace tolva::OutputCut
