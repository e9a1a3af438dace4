/*
 * Turns a message and its attached paths into one string that a prompt can carry. fold() keeps the
 * message first and asks section() for one block per distinct path; section() has readText() open,
 * check and decode the file, then wraps the text in a fence sized by fenceFor(). A failed read
 * does not stop the message: the ReadFailure chosen in readText() picks the note that takes the
 * text's place. Nothing is kept between calls, so each call reads the file afresh.
 */
#include "engine/message_attachments.h"

#include "os/file_descriptor.h"
#include "os/positioned_read.h"

#include <QFile>
#include <QStringDecoder>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace tolva {

namespace {

struct FileText {
    QString text;
    bool truncated = false;
};

enum class ReadFailure { notRegular, unreadable, notText };

// A cut may fall inside a multi-byte character; it goes back to the character's start.
qsizetype utf8Boundary(const QByteArray& bytes, qsizetype at) {
    // UTF-8 continuation bytes have the form 10xxxxxx. If a three-byte character starts at 262143,
    // the cut at 262144 lands on its second byte and steps back to 262143, dropping the character
    // whole. `at` must be a valid index, so the caller needs more than `at` bytes.
    while (at > 0 && (static_cast<unsigned char>(bytes.at(at)) & 0xC0) == 0x80) {
        --at;
    }
    return at;
}

std::optional<FileText> readText(const QString& path, ReadFailure& failure) {
    const QByteArray native = QFile::encodeName(path);
    // O_NONBLOCK keeps a FIFO swapped in after any check from stalling the open.
    const FileDescriptor fd(::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd.isValid()) {
        // Some non-regular files, such as a socket, cannot be opened at all, so the path is looked
        // at again to tell them from a missing or forbidden file.
        struct stat info{};
        failure = ::stat(native.constData(), &info) == 0 && !S_ISREG(info.st_mode) ? ReadFailure::notRegular
                                                                                   : ReadFailure::unreadable;
        return std::nullopt;
    }
    struct stat info{};
    // Asked of the open descriptor, not the path, so the answer holds for the very file that is
    // read even if the path is replaced meanwhile.
    if (::fstat(fd.get(), &info) != 0) {
        failure = ReadFailure::unreadable;
        return std::nullopt;
    }
    if (!S_ISREG(info.st_mode)) {
        failure = ReadFailure::notRegular;
        return std::nullopt;
    }
    // One byte past the cap, so that a cut can be told from a file of exactly
    // the cap's length.
    const std::optional<QByteArray> head = readUpTo(fd.get(), MessageAttachments::kMaxTextBytes + 1);
    if (!head) {
        failure = ReadFailure::unreadable;
        return std::nullopt;
    }
    FileText result;
    QByteArray bytes = *head;
    if (bytes.size() > MessageAttachments::kMaxTextBytes) {
        bytes.truncate(utf8Boundary(bytes, MessageAttachments::kMaxTextBytes));
        result.truncated = true;
    }
    // A NUL byte is valid UTF-8 and would pass the decoder, so binary data of this kind needs its
    // own test.
    if (bytes.contains('\0')) {
        failure = ReadFailure::notText;
        return std::nullopt;
    }
    // Stateless makes an unfinished character at the end an error, which is why the cut above must
    // fall on a boundary. decode() works lazily: the assignment to a QString runs it, so
    // hasError() means something only afterwards.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    result.text = decoder.decode(bytes);
    if (decoder.hasError()) {
        failure = ReadFailure::notText;
        return std::nullopt;
    }
    return result;
}

// A fence longer than any run of backticks in the text, so the text cannot close it.
QString fenceFor(const QString& text) {
    qsizetype longest = 0;
    qsizetype run = 0;
    // A text whose longest run is three backticks gets a fence of four; one with none gets the
    // minimum of three.
    for (const QChar c : text) {
        run = c == u'`' ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return QString(std::max<qsizetype>(3, longest + 1), u'`');
}

} // namespace

QString MessageAttachments::section(const QString& path) {
    ReadFailure failure = ReadFailure::unreadable;
    const std::optional<FileText> file = readText(path, failure);
    if (!file) {
        switch (failure) {
        case ReadFailure::notText:
            return QStringLiteral("[Attached file: %1]").arg(path);
        case ReadFailure::notRegular:
            return QStringLiteral("[Attached path: %1 (not a regular file; not read)]").arg(path);
        case ReadFailure::unreadable:
            return QStringLiteral("[Attached file: %1 (could not be read)]").arg(path);
        }
    }
    QString text = file->text;
    // The closing fence has to start on its own line, also after an empty file.
    if (!text.endsWith(u'\n')) {
        text.append(u'\n');
    }
    const QString fence = fenceFor(text);
    // One arg() call with all three values replaces them in a single pass, so a "%2" inside the
    // path or the text stays as it is.
    QString section = QStringLiteral("[Attached file: %1]\n%2\n%3%2").arg(path, fence, text);
    if (file->truncated) {
        section += QStringLiteral("\n[Cut off after the first %1 KB.]").arg(kMaxTextBytes / 1024);
    }
    return section;
}

QString MessageAttachments::fold(const QString& text, const QStringList& paths) {
    QStringList sections{text};
    QStringList seen;
    for (const QString& path : paths) {
        // Paths are compared as strings: two spellings of one file give two sections.
        if (seen.contains(path)) {
            continue;
        }
        seen.append(path);
        sections.append(section(path));
    }
    return sections.join(QStringLiteral("\n\n"));
}

} // namespace tolva
