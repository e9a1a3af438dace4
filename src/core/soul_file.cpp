/*
 * Locates, reads, parses, writes and removes the SOUL.md of one scope, with no state kept between
 * calls. Each call that touches the disk starts from folderOf, whose empty result means a project
 * scope without a directory. Reading runs through readConfined into parseSoul, and loadSoul tries
 * the project before the global file. Reads and writes hand the folder and the project root to
 * ConfinedFile, while soulExists and deleteSoul touch the path by other means and so ask
 * folderInsideRoot first.
 */
#include "core/soul_file.h"

#include "core/confined_file.h"
#include "core/frontmatter.h"
#include "core/standardized_path.h"
#include "os/paths.h"
#include "os/tolva_logger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace tolva::SoulStorage {

namespace {

const QString kFileName = QStringLiteral("SOUL.md");
const QString kDefaultName = QStringLiteral("Vesko");

QString globalFolder() {
    return Paths::tolvaHome();
}

std::optional<QString> folderOf(Soul::Scope scope, const QString& workingDirectory) {
    if (scope == Soul::Scope::global) {
        return globalFolder();
    }
    // Without this stop, an empty directory followed by the suffix alone would name /.tolva at the
    // root of the file system.
    if (workingDirectory.isEmpty()) {
        return std::nullopt;
    }
    return standardizedPath(workingDirectory) + QStringLiteral("/.tolva");
}

// The pattern admits ASCII digits with an optional sign and nothing around them, where toLongLong
// alone would also accept surrounding white space. "+3" gives 3 and "1.2" gives none;
// "9223372036854775808" passes the pattern but overflows qint64, so `ok` is false and the result
// is none too.
std::optional<qint64> parseVersion(const QString& text) {
    static const QRegularExpression integer(QStringLiteral("\\A[+-]?[0-9]+\\z"));
    if (!integer.match(text).hasMatch()) {
        return std::nullopt;
    }
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

// The project's own folder for the project scope: its soul must really lie in
// the project, wherever .tolva leads.
QString rootOf(Soul::Scope scope, const QString& workingDirectory) {
    return scope == Soul::Scope::project ? standardizedPath(workingDirectory) : QString();
}

// False for a project whose .tolva leads out of the project (or nowhere): what is
// found through it is not the project's, so it is not reported, read, written or
// removed.
bool folderInsideRoot(Soul::Scope scope, const QString& workingDirectory, const QString& folder) {
    // A folder that does not exist passes, because nothing can be found through it: the caller's
    // own look at the file then comes up empty.
    if (scope == Soul::Scope::global || !ConfinedFile::itemExists(folder)) {
        return true;
    }
    // Both sides are resolved, so a project opened through a link still matches: with /tmp/p
    // linking to /data/p, /data/p/.tolva is compared with /data/p.
    return ConfinedFile::isWithin(QFileInfo(folder).canonicalFilePath(),
                                  QFileInfo(rootOf(scope, workingDirectory)).canonicalFilePath());
}

std::optional<QString> readConfined(Soul::Scope scope, const QString& workingDirectory) {
    const auto folder = folderOf(scope, workingDirectory);
    if (!folder) {
        return std::nullopt;
    }
    auto text = ConfinedFile::readText(*folder + u'/' + kFileName, *folder, ConfinedFile::kMaxTextBytes,
                                       rootOf(scope, workingDirectory));
    // A failed read becomes a plain none, so callers cannot tell a missing file from a refused
    // one.
    return text ? std::optional(std::move(*text)) : std::nullopt;
}

std::optional<Soul> loadOne(Soul::Scope scope, const QString& workingDirectory) {
    const auto text = readConfined(scope, workingDirectory);
    if (!text) {
        return std::nullopt;
    }
    // soulPath can be dereferenced unchecked: a text was read only because folderOf gave a folder
    // for these same arguments, and soulPath is none only when folderOf is.
    return parseSoul(*text, *soulPath(scope, workingDirectory), scope);
}

} // namespace

// The dashes must stay the very first characters, since parseSoul looks for front matter only at
// the start of the trimmed text.
const QString kDefaultSoulText = QStringLiteral(
    "---\n"
    "name: Assistant\n"
    "version: 1\n"
    "---\n"
    "\n"
    "# Identity\n"
    "\n"
    "You are a capable AI coding agent. Define your own voice, values, and rules here \u2014\n"
    "this file is yours to shape. Edit it in Settings \u2192 Soul, or pick a template to start.\n"
    "\n"
    "# Rules\n"
    "\n"
    "- Be clear and direct. Get to the point.\n"
    "- Write tests for non-trivial logic.\n"
    "- Never hardcode secrets; use environment variables or the system keyring.\n"
    "- Match the conventions of the surrounding code.");

// Begins with the defaults and the whole trimmed text as body, then lets front matter replace them
// piece by piece. A file holding front matter alone still yields a soul, with an empty body; only
// a blank text yields none.
std::optional<Soul> parseSoul(const QString& text, const QString& path, Soul::Scope scope) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    Soul soul{kDefaultName, 1, trimmed, path, scope};
    // Opening dashes are not enough: when no split comes back, the text stays in the body whole,
    // dashes included.
    if (trimmed.startsWith(QStringLiteral("---"))) {
        if (const auto split = splitAtFrontmatterEnd(trimmed)) {
            soul.body = split->rest.trimmed();
            if (auto name = extractFrontmatterValue(split->block, u"name")) {
                soul.name = std::move(*name);
            }
            if (const auto version = extractFrontmatterValue(split->block, u"version")) {
                // A malformed version costs only the version, not the soul: "1.2" is read as 1.
                soul.version = parseVersion(*version).value_or(1);
            }
        }
    }
    return soul;
}

// Pure path building without a look at the disk, so a path given here says nothing about whether
// the file exists or lies inside the project.
std::optional<QString> soulPath(Soul::Scope scope, const QString& workingDirectory) {
    const auto folder = folderOf(scope, workingDirectory);
    return folder ? std::optional(*folder + u'/' + kFileName) : std::nullopt;
}

std::optional<QString> projectSoulPath(const QString& workingDirectory) {
    return soulPath(Soul::Scope::project, workingDirectory);
}

// A project file that is blank, too large or unreadable also falls through to the global soul,
// without any notice to the caller.
std::optional<Soul> loadSoul(const QString& workingDirectory) {
    if (!workingDirectory.isEmpty()) {
        if (auto soul = loadOne(Soul::Scope::project, workingDirectory)) {
            return soul;
        }
    }
    return loadOne(Soul::Scope::global, workingDirectory);
}

// Looks at the location and not the content, so this can be true for a scope whose file yields no
// soul, such as a blank one.
bool soulExists(Soul::Scope scope, const QString& workingDirectory) {
    const auto folder = folderOf(scope, workingDirectory);
    return folder && folderInsideRoot(scope, workingDirectory, *folder) &&
           ConfinedFile::itemExists(*folder + u'/' + kFileName);
}

bool saveSoul(const QString& content, Soul::Scope scope, const QString& workingDirectory) {
    const auto folder = folderOf(scope, workingDirectory);
    if (!folder) {
        return false;
    }
    const auto written = ConfinedFile::write(*folder + u'/' + kFileName, *folder, content.toUtf8(),
                                             rootOf(scope, workingDirectory));
    if (!written) {
        qCCritical(TolvaLogger::general).noquote() << "Failed to save SOUL.md: " + written.error();
        return false;
    }
    return true;
}

bool deleteSoul(Soul::Scope scope, const QString& workingDirectory) {
    const auto folder = folderOf(scope, workingDirectory);
    // QFile::remove knows nothing of the project root; without this check, a .tolva linked to
    // another folder would lose that folder's SOUL.md.
    if (!folder || !folderInsideRoot(scope, workingDirectory, *folder)) {
        return false;
    }
    // Removes a link itself, never what it points at.
    return QFile::remove(*folder + u'/' + kFileName);
}

// Neither trims nor splits, so a file of white space gives its text here although parseSoul makes
// no soul of it.
std::optional<QString> rawContent(Soul::Scope scope, const QString& workingDirectory) {
    return readConfined(scope, workingDirectory);
}

void seedDefaultSoulIfNeeded() {
    // Asks soulExists rather than loadSoul, which would give none for a blank file and let the
    // default overwrite it. A failed save is only logged, and the next call tries again.
    if (!soulExists(Soul::Scope::global, {})) {
        saveSoul(kDefaultSoulText, Soul::Scope::global, {});
    }
}

} // namespace tolva::SoulStorage
