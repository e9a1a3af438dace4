#pragma once

#include <QByteArray>
#include <QString>
#include <expected>
#include <optional>

namespace tolva {

// Reads and writes of the small Markdown files that end up in a system prompt
// (souls, skills). A file is used only when its real location (symbolic links
// followed) lies inside the folder it belongs to, so a project cannot point its
// SOUL.md at ~/.ssh/id_rsa and have the key sent to a model, nor have an edit
// written through a link to a file elsewhere. Reads are capped in size.
namespace ConfinedFile {

// Larger files are not read: a persona or a skill is a page or two of text.
inline constexpr qint64 kMaxTextBytes = 256 * 1024;

enum class ReadFailure {
    missing,    // nothing there, or a link that leads nowhere
    outside,    // resolves outside its folder
    notAFile,   // a folder, a device, a pipe
    tooLarge,   // more than kMaxTextBytes
    unreadable, // cannot be opened or read
    notUtf8,    // not valid UTF-8
};

// Why a file was not read, as the rest of a sentence about it for a log or a
// list that names it: "is not valid UTF-8".
QString describe(ReadFailure failure);

// The text of `file`, which must resolve inside `folder` and, when `root` is
// given, inside `root` as well: a project's file is read only where it really
// lies in the project, so a project whose .tolva links elsewhere gives nothing.
std::expected<QString, ReadFailure> readText(const QString& file, const QString& folder,
                                             qint64 maxBytes = kMaxTextBytes, const QString& root = {});

// Writes `bytes` atomically to `file`, creating its missing parent folders. Refused,
// with nothing touched, when the file's folder or the file itself (a link) resolves
// outside `folder`, or outside `root` when one is given. The error describes the
// failure for a log.
std::expected<void, QString> write(const QString& file, const QString& folder, const QByteArray& bytes,
                                   const QString& root = {});

// The real location of `path` (links followed) when it lies inside the real
// location of `folder`, `folder` itself excluded; nothing when it lies elsewhere
// or is not there.
std::optional<QString> resolvedInside(const QString& path, const QString& folder);

// `bytes` as text when they are valid UTF-8 to the last byte (a sequence cut off at
// the end counts as invalid); an initial byte-order mark is dropped.
std::optional<QString> decodeUtf8(const QByteArray& bytes);

// Whether the real path `canonical` is `canonicalFolder` or lies in it; false
// when either is empty.
bool isWithin(const QString& canonical, const QString& canonicalFolder);

// The real location `path` will have once its missing folders are made: its
// nearest existing ancestor with links followed, and the missing names after
// it. Nothing when no ancestor exists or the nearest is a link to nothing.
std::optional<QString> realLocationOnceMade(const QString& path);

// Whether anything is at `path`, a link that leads nowhere included.
bool itemExists(const QString& path);

} // namespace ConfinedFile

} // namespace tolva
