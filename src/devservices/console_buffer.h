#pragma once

#include "os/clock.h"
#include "tools/exec/utf8_stream_decoder.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <memory>

namespace tolva {

// One line of the build console, without its line feed.
struct ConsoleLine {
    // Unique for the life of the console, across builds.
    qint64 id = 0;
    QString text;
    // From standard error, or one of the build service's failure messages.
    bool isStderr = false;

    bool operator==(const ConsoleLine&) const = default;
};

// The text after the last line feed of one stream, so a line cut by a read
// boundary comes out whole and never joins another stream's half.
class ChunkLineBuffer {
public:
    // The complete lines the chunk finishes, empty ones left out. Only the line
    // feed splits: a carriage return before it stays with the line.
    QStringList consume(QStringView chunk);

    const QString& partial() const { return partial_; }
    QString takePartial() { return std::exchange(partial_, QString()); }
    void clear() { partial_.clear(); }

private:
    QString partial_;
};

// Output of builds, runs and app logs as numbered lines, published in batches:
// at once when kFlushThreshold lines wait, else kFlushInterval after the first
// waiting one. Keeps the newest kMaxLines. Lines that look like compiler
// diagnostics are gathered for the issue parser as they pass.
class BuildConsole : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype kMaxLines = 10000;
    static constexpr qsizetype kFlushThreshold = 50;
    static constexpr Clock::Duration kFlushInterval{100};

    explicit BuildConsole(Clock& clock, QObject* parent = nullptr);

    const QList<ConsoleLine>& lines() const { return lines_; }
    // The diagnostic-looking lines, each followed by a line feed.
    const QString& issueCandidates() const { return issueCandidates_; }
    // How often lines() changed, for those who watch the redraw rate.
    qint64 publishCount() const { return publishCount_; }
    bool isFlushScheduled() const { return flushTimer_ && flushTimer_->isPending(); }

    // Decoded text of one stream, in the pieces it was read in.
    void consumeChunk(QStringView text, bool isStderr);
    // A line of the service's own, published at once.
    void addMessage(const QString& text, bool isStderr);
    // What is left after the last line feed of each stream becomes a line, then
    // everything waiting is published: the end of a process.
    void finishStreams();
    // A build starts: lines, waiting lines, candidates and partial lines go; the
    // line numbering goes on.
    void clear();
    void flushPending();

Q_SIGNALS:
    void linesChanged();

private:
    void bufferLine(const QString& text, bool isStderr);
    void scheduleFlush();

    Clock& clock_;
    QList<ConsoleLine> lines_;
    QList<ConsoleLine> pendingLines_;
    qint64 nextLineId_ = 0;
    ChunkLineBuffer stdoutBuffer_;
    ChunkLineBuffer stderrBuffer_;
    QString issueCandidates_;
    std::unique_ptr<ClockTimer> flushTimer_;
    qint64 publishCount_ = 0;
};

// One output stream of one child, read into the console through a decoder of its
// own: a character cut by a read arrives whole with the next read, and a byte
// that is not UTF-8 reads as U+FFFD instead of costing the chunk.
class ConsoleStreamReader {
public:
    ConsoleStreamReader(BuildConsole& console, bool isStderr) : console_(console), isStderr_(isStderr) {}

    void read(QByteArrayView bytes) { console_.consumeChunk(decoder_.decode(bytes), isStderr_); }
    // The stream ended: a character left open reads as U+FFFD.
    void finish() { console_.consumeChunk(decoder_.finish(), isStderr_); }

private:
    BuildConsole& console_;
    bool isStderr_;
    Utf8StreamDecoder decoder_{InvalidUtf8::becomesReplacement};
};

} // namespace tolva
