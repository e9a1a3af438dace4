#pragma once

#include "core/raw_enum.h"

#include <QString>
#include <optional>
#include <string_view>
#include <utility>

namespace tolva {

// The agent's persona, parsed from a SOUL.md: a name and version from a small
// front matter and the Markdown body that goes into the system prompt.
struct Soul {
    enum class Scope { global, project };

    // "Vesko" when the file names none.
    QString name;
    // 1 when the file gives none or no integer.
    qint64 version = 1;
    // Without white space at either end.
    QString body;
    // The file the soul was read from.
    QString path;
    Scope scope = Scope::global;

    bool operator==(const Soul&) const = default;
};

template<> struct RawValues<Soul::Scope> {
    static constexpr std::pair<Soul::Scope, std::u16string_view> table[] = {
        {Soul::Scope::global, u"global"},
        {Soul::Scope::project, u"project"},
    };
};

// The two SOUL.md files, ~/.tolva/SOUL.md and <working directory>/.tolva/SOUL.md.
// Nothing is cached, so an edit made outside the application counts at the next
// read. The global scope ignores the working directory; every project-scope call
// with an empty working directory finds no file and changes nothing. A file that
// resolves outside its .tolva folder, a project's file that resolves outside the
// working directory (a .tolva that links elsewhere), or one larger than
// ConfinedFile::kMaxTextBytes is neither read nor written.
namespace SoulStorage {

// The text written as the global SOUL.md when there is none.
extern const QString kDefaultSoulText;

// The project soul when the working directory is set and its file yields a soul,
// else the global soul, else none.
std::optional<Soul> loadSoul(const QString& workingDirectory);
// <working directory, standard form>/.tolva/SOUL.md; none for an empty directory.
std::optional<QString> projectSoulPath(const QString& workingDirectory);
// The location of the scope's file; none for the project scope without a directory.
std::optional<QString> soulPath(Soul::Scope scope, const QString& workingDirectory);
// Whether anything at all is at the scope's location (a link that leads nowhere
// included); false for a project whose .tolva resolves outside the project.
bool soulExists(Soul::Scope scope, const QString& workingDirectory);
// Writes `content` unchanged and atomically, creating the .tolva folder; false (and
// logged) when it could not be written.
bool saveSoul(const QString& content, Soul::Scope scope, const QString& workingDirectory);
// Removes the file, or a link itself and never its target; nothing through a
// project .tolva that resolves outside the project. False when nothing was removed.
bool deleteSoul(Soul::Scope scope, const QString& workingDirectory);
// The file's text exactly as stored.
std::optional<QString> rawContent(Soul::Scope scope, const QString& workingDirectory);
// Writes the default soul as the global file when nothing is there; an existing
// file, even an empty one, is left alone.
void seedDefaultSoulIfNeeded();

// None for a text that is empty or only white space.
std::optional<Soul> parseSoul(const QString& text, const QString& path, Soul::Scope scope);

} // namespace SoulStorage

} // namespace tolva
