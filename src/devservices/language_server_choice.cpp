/*
 * Picks a language server for a project folder from marker files at its root, and names the
 * language of a file from its suffix. Both uses share one suffix table: the folder walk asks
 * languageIdOfPath about the files it meets. The marker files are checked first, so the walk runs
 * only for a folder with a C-family build file and no Package.swift.
 */
#include "devservices/language_server_choice.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHash>
#include <array>

namespace tolva {

namespace {

const QString kSourceKit = QStringLiteral("sourcekit-lsp");
const QString kClangd = QStringLiteral("clangd");

// Enough to find the sources of any real project without walking a home folder
// that was opened as a project.
constexpr int kMaxEntriesWalked = 20000;

const QHash<QString, QString>& languageIds() {
    static const QHash<QString, QString> ids{
        {QStringLiteral("c"), QStringLiteral("c")},
        {QStringLiteral("h"), QStringLiteral("c")},
        {QStringLiteral("cc"), QStringLiteral("cpp")},
        {QStringLiteral("cpp"), QStringLiteral("cpp")},
        {QStringLiteral("cxx"), QStringLiteral("cpp")},
        {QStringLiteral("c++"), QStringLiteral("cpp")},
        {QStringLiteral("hh"), QStringLiteral("cpp")},
        {QStringLiteral("hpp"), QStringLiteral("cpp")},
        {QStringLiteral("hxx"), QStringLiteral("cpp")},
        {QStringLiteral("m"), QStringLiteral("objective-c")},
        {QStringLiteral("mm"), QStringLiteral("objective-cpp")},
        {QStringLiteral("swift"), QStringLiteral("swift")},
    };
    return ids;
}

// Any identifier but Swift's counts as C family, so a further language added to the table would
// need excluding here too.
bool isCFamilySource(const QString& fileName) {
    const QString id = languageIdOfPath(fileName);
    return !id.isEmpty() && id != u"swift";
}

bool hasCFamilyBuildFile(const QDir& root) {
    static const std::array<QString, 4> buildFiles{QStringLiteral("compile_commands.json"),
                                                   QStringLiteral("CMakeLists.txt"),
                                                   QStringLiteral("meson.build"), QStringLiteral("Makefile")};
    return std::ranges::any_of(buildFiles,
                               [&](const QString& name) { return QFileInfo(root.filePath(name)).isFile(); });
}

bool containsCFamilySource(const QString& root) {
    // Hidden folders (.git, .cache of clangd itself) hold no project sources.
    QDirIterator walk(root, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    for (int walked = 0; walk.hasNext() && walked < kMaxEntriesWalked; ++walked) {
        walk.next();
        const QFileInfo entry = walk.fileInfo();
        // The walk lists folders as well, and they count toward the limit; isFile keeps a folder
        // named like "old.c" from passing as a source.
        if (entry.isFile() && isCFamilySource(entry.fileName())) {
            return true;
        }
    }
    return false;
}

} // namespace

std::optional<LanguageServerChoice> chooseLanguageServer(const QString& root) {
    const QDir folder(root);
    // QDir takes an empty path as the current directory, which exists, so an empty root needs its
    // own test.
    if (root.isEmpty() || !folder.exists()) {
        return std::nullopt;
    }
    if (QFileInfo(folder.filePath(QStringLiteral("Package.swift"))).isFile()) {
        return LanguageServerChoice{kSourceKit};
    }
    if (hasCFamilyBuildFile(folder) && containsCFamilySource(root)) {
        return LanguageServerChoice{kClangd};
    }
    return std::nullopt;
}

QString languageIdOfPath(const QString& path) {
    const QString suffix = QFileInfo(path).suffix();
    // The table's keys are lower case, hence the lowered lookup. "a.H" is found as "h", whose
    // entry says "c", and the exact-case test then makes it "cpp"; a name without a suffix finds
    // nothing.
    if (const auto found = languageIds().constFind(suffix.toLower()); found != languageIds().constEnd()) {
        // ".C" and ".H" are C++ by convention; ".M" stays Objective-C.
        if (suffix == u"C" || suffix == u"H") {
            return QStringLiteral("cpp");
        }
        return *found;
    }
    return {};
}

} // namespace tolva
