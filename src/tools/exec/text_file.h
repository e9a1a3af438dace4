#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>
#include <expected>
#include <optional>

namespace tolva {
struct OpenedPlace;
class StretchScanMemo;
} // namespace tolva

namespace tolva::TextFile {

// Larger files are not read whole into memory.
inline constexpr qint64 kMaxReadBytes = 32 * 1024 * 1024;

// The text of the regular file at `path` (links followed), or the system's
// description of why it cannot be read: missing, a folder, a device or pipe (never
// opened for reading, so reading one cannot block), too large, or not valid UTF-8.
// A byte-order mark stays in the text, so writing the text back keeps it.
std::expected<QString, QString> read(const QString& path);

// The same for a place a call works on (JudgedPlaces): opened beneath its held
// folder, no link followed, so a place turned into a link since it was judged
// fails ("Too many levels of symbolic links") instead of reading elsewhere.
std::expected<QString, QString> read(const OpenedPlace& place);

// Some lines of a text file, and how many lines it has.
struct LineWindow {
    // The line count of the whole file, as lineCount() gives it for its text;
    // with `continues`, only the lines up to the window's end were counted and
    // the file has more than those.
    qsizetype total = 0;
    bool continues = false;
    // The lines asked for that the file has, without their line feeds.
    QStringList lines;
};

// Lines [first, end) (0-based) of the regular file at `path` read as UTF-8, with
// the failures of read(). Only those lines are decoded and kept; the rest is
// scanned in pieces of fixed size for line feeds and for bytes that are not
// UTF-8 (a long rest after the window on the free threads of the pool), so the
// memory grows with the lines asked for, not with the file.
// A file larger than `maxBytes`, when given, is refused as read() refuses it.
// With Reach::window the read ends at the window's last line feed once a byte
// is seen after it: the rest of the file is neither counted nor checked.
// With `memo`, a long rest of a file unchanged since it was scanned is taken
// from the memo instead of being read.
enum class Reach { wholeFile, window };
std::expected<LineWindow, QString> readLines(const QString& path, qsizetype first, qsizetype end,
                                             std::optional<qint64> maxBytes, Reach reach = Reach::wholeFile);
std::expected<LineWindow, QString> readLines(const OpenedPlace& place, qsizetype first, qsizetype end,
                                             std::optional<qint64> maxBytes, Reach reach = Reach::wholeFile,
                                             StretchScanMemo* memo = nullptr);

// Writes `text` as UTF-8 to `path` atomically (a temporary file beside it then
// replaces it; through a link, the link's target is replaced), keeping the mode of
// a file that is there. On failure the earlier file stays as it was.
std::expected<void, QString> write(const QString& path, const QString& text);
// The same at a place a call works on, its missing folders made first, each of
// them and the file made beneath the place's held folder without following a
// link ("cannot create the folder '<folder>'" when one cannot be made).
std::expected<void, QString> write(const OpenedPlace& place, const QString& text);

// Creates `folder` with every missing ancestor; one that exists is no error.
std::expected<void, QString> makeFolder(const QString& folder);
std::expected<void, QString> makeFolder(const OpenedPlace& place);

// The number of pieces the text splits into at line feeds: an empty text has one
// line, and a final line feed adds an empty last line.
qsizetype lineCount(QStringView text);

// Non-overlapping, case-sensitive occurrences of `needle` counted from the left;
// an empty needle occurs nowhere.
qsizetype occurrences(const QString& haystack, const QString& needle);

// "%4d | <line>": the 1-based number right-aligned in four places.
QString numberedLine(qsizetype number, QStringView line);

} // namespace tolva::TextFile
