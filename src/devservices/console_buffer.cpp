/*
 * Cuts the text of two streams into lines, queues them with running numbers and moves the queue to
 * the published list, one signal for each batch. The streams have separate partial lines but share
 * the queue and the numbering, so ids follow the order in which lines were completed.
 */
#include "devservices/console_buffer.h"

namespace tolva {

namespace {

// The colon and space before the word are required: "a.c:3:1: error: x" matches, a line that
// merely starts with "error: " does not.
bool looksLikeDiagnostic(const QString& line) {
    return line.contains(u": error: ") || line.contains(u": warning: ") || line.contains(u": note: ") ||
           line.contains(u"fix-it:");
}

} // namespace

QStringList ChunkLineBuffer::consume(QStringView chunk) {
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype feed = chunk.indexOf(u'\n'); feed >= 0; feed = chunk.indexOf(u'\n', start)) {
        // The kept half is used up by the first line feed. "ab\ncd" gives "ab" and keeps "cd"; a
        // following "e\n" then gives "cde".
        QString line = partial_.isEmpty()
                           ? chunk.mid(start, feed - start).toString()
                           : std::exchange(partial_, QString()).append(chunk.mid(start, feed - start));
        if (!line.isEmpty()) {
            lines.append(std::move(line));
        }
        start = feed + 1;
    }
    partial_.append(chunk.mid(start));
    return lines;
}

BuildConsole::BuildConsole(Clock& clock, QObject* parent) : QObject(parent), clock_(clock) {}

void BuildConsole::consumeChunk(QStringView text, bool isStderr) {
    ChunkLineBuffer& buffer = isStderr ? stderrBuffer_ : stdoutBuffer_;
    for (const QString& line : buffer.consume(text)) {
        bufferLine(line, isStderr);
    }
    if (pendingLines_.size() >= kFlushThreshold) {
        flushPending();
    } else {
        scheduleFlush();
    }
}

void BuildConsole::addMessage(const QString& text, bool isStderr) {
    bufferLine(text, isStderr);
    flushPending();
}

// A reader's own finish must come before this, since the text it hands over can still land in
// these partial lines.
void BuildConsole::finishStreams() {
    if (!stdoutBuffer_.partial().isEmpty()) {
        bufferLine(stdoutBuffer_.takePartial(), false);
    }
    if (!stderrBuffer_.partial().isEmpty()) {
        bufferLine(stderrBuffer_.takePartial(), true);
    }
    flushPending();
}

void BuildConsole::clear() {
    const bool hadLines = !lines_.isEmpty();
    lines_.clear();
    pendingLines_.clear();
    issueCandidates_.clear();
    stdoutBuffer_.clear();
    stderrBuffer_.clear();
    if (hadLines) {
        ++publishCount_;
        Q_EMIT linesChanged();
    }
}

void BuildConsole::bufferLine(const QString& text, bool isStderr) {
    pendingLines_.append(ConsoleLine{.id = nextLineId_++, .text = text, .isStderr = isStderr});
    // Candidates are gathered here and not from the published lines, so a diagnostic is still
    // there for the parser after trimming has dropped its line.
    if (looksLikeDiagnostic(text)) {
        issueCandidates_.append(text);
        issueCandidates_.append(u'\n');
    }
}

void BuildConsole::scheduleFlush() {
    if (isFlushScheduled()) {
        return;
    }
    // The timer dies with the console, so a late flush never finds it gone.
    flushTimer_ = clock_.schedule(kFlushInterval, [this] { flushPending(); });
}

void BuildConsole::flushPending() {
    // A direct flush leaves the timer running, and a chunk without a full line starts one too, so
    // the timer can fire with nothing waiting.
    if (pendingLines_.isEmpty()) {
        return;
    }
    lines_.append(pendingLines_);
    pendingLines_.clear();
    if (lines_.size() > kMaxLines) {
        // The oldest lines go first: 9990 published plus 50 waiting makes 10040, so 40 are
        // removed. The rest keep their ids, so an id is not an index into the list.
        lines_.remove(0, lines_.size() - kMaxLines);
    }
    ++publishCount_;
    Q_EMIT linesChanged();
}

} // namespace tolva

#include "moc_console_buffer.cpp"
