/*
 * Words what a project's own files decide about a program run, for the text shown when that run
 * needs approval. programKeys() picks the files to read by the program's file name, finds them
 * with nearest() or directly in the folder, takes single values out with setting() and phrases
 * them with clause(). Where a file is absent, too large or unreadable, the functions fall back to
 * a shorter text or an empty result and report no error. Nothing is cached, so each call sees the
 * files as they are at that moment.
 */
#include "tools/exec/project_decides.h"

#include "core/graphemes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace tolva::ProjectDecides {

namespace {

// A manifest larger than this is not read for the approval text.
constexpr qint64 kManifestBytes = 1024 * 1024;
// Limits how much of a script's text goes into the approval, so a long one cannot crowd out the
// rest.
constexpr qsizetype kScriptCharactersShown = 200;

} // namespace

QString packageScript(const QString& folder, const QString& script) {
    QString text = QStringLiteral("runs this project's package.json \"%1\" script").arg(script);
    QFile manifest(folder + QStringLiteral("/package.json"));
    // size() works on the closed file by its name and gives 0 for a missing one, which then fails
    // to open. In each case the sentence still names the script, just without its text.
    if (manifest.size() > kManifestBytes || !manifest.open(QIODevice::ReadOnly)) {
        return text;
    }
    // Needs no error checks: Qt turns broken JSON, a missing "scripts" or a value of another type
    // into an empty object or string, and an empty body adds nothing below.
    const QJsonObject scripts =
        QJsonDocument::fromJson(manifest.readAll()).object().value(QStringLiteral("scripts")).toObject();
    const QString body = scripts.value(script).toString();
    if (!body.isEmpty()) {
        text += QStringLiteral(": ") + Graphemes::prefix(body, kScriptCharactersShown);
    }
    return text;
}

// Expects a full path and goes by its text alone, without touching the disk.
// /p/node_modules/.bin/eslint gives "runs this project's node_modules/.bin/eslint".
QString nodePackageProgram(const QString& program) {
    const qsizetype at = program.lastIndexOf(QStringLiteral("/node_modules/.bin/"));
    if (at < 0) {
        return {};
    }
    return QStringLiteral("runs this project's node_modules/.bin/") + QFileInfo(program).fileName();
}

QString rustToolchain(const QString& folder) {
    // Made absolute first, so that going up passes through the real parent folders whatever form
    // the caller's path has.
    QDir at(QFileInfo(folder).absoluteFilePath());
    for (;;) {
        // Both names are tried in one folder before going up, so the nearer folder wins whichever
        // name it uses. The file is not opened; the text gives only its path.
        for (const QString& name :
             {QStringLiteral("rust-toolchain.toml"), QStringLiteral("rust-toolchain")}) {
            if (QFileInfo::exists(at.filePath(name))) {
                return QStringLiteral("the toolchain that %1 names").arg(at.filePath(name));
            }
        }
        // cdUp() fails at the root, which is what ends the loop when no folder has the file.
        if (!at.cdUp()) {
            return {};
        }
    }
}

namespace {

constexpr qsizetype kValueCharactersShown = 120;

// The folder and those above it, nearest first.
QStringList foldersUp(const QString& folder) {
    QStringList folders;
    QDir at(QFileInfo(folder).absoluteFilePath());
    // The folder is added before the first step up, so the list is never empty: /a/b gives /a/b,
    // /a and /.
    do {
        folders.append(at.absolutePath());
    } while (at.cdUp());
    return folders;
}

// The text of the nearest `name` in `folder` or above; its path beside it.
std::optional<std::pair<QString, QString>> nearest(const QString& folder, const QString& name) {
    for (const QString& at : foldersUp(folder)) {
        QFile file(at + u'/' + name);
        if (!QFileInfo(file.fileName()).isFile()) {
            continue;
        }
        // A nearest file that is too large or cannot be read ends the search with nothing. Going
        // on would present the settings of a farther file as the ones in force.
        if (file.size() > kManifestBytes || !file.open(QIODevice::ReadOnly)) {
            return std::nullopt;
        }
        return std::pair(file.fileName(), QString::fromUtf8(file.readAll()));
    }
    return std::nullopt;
}

// Takes off one pair of matching quotes after trimming. The size check keeps a lone quote from
// counting as both ends, and text with unlike quotes stays as it is.
QString unquoted(QString value) {
    value = value.trimmed();
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
        value.back() == value.front()) {
        value = value.mid(1, value.size() - 2);
    }
    return value;
}

// The value of `key` in a text of "key = value" lines (an .npmrc, a .yarnrc.yml,
// a section of a TOML file), as the last line that sets it says.
std::optional<QString> setting(const QString& text, const QString& key, QChar separator) {
    std::optional<QString> value;
    for (const QString& line : text.split(u'\n')) {
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(u'#') || trimmed.startsWith(u';')) {
            continue;
        }
        // Splits at the first separator only, so "script-shell = a=b" keeps "a=b" as its value. A
        // line that starts with the separator has no key and is skipped.
        const qsizetype at = trimmed.indexOf(separator);
        if (at > 0 && unquoted(trimmed.left(at)) == key) {
            value = unquoted(trimmed.mid(at + 1));
        }
    }
    return value;
}

// The lines of a TOML table, up to the next table.
QString tomlTable(const QString& text, const QString& table) {
    QStringList lines;
    bool inside = false;
    for (const QString& line : text.split(u'\n')) {
        const QString trimmed = line.trimmed();
        // Any line that starts with a bracket closes the current table, so the lines of
        // [build-system.x] do not count as part of [build-system].
        if (trimmed.startsWith(u'[')) {
            inside = trimmed == u'[' + table + u']';
            continue;
        }
        if (inside) {
            lines.append(line);
        }
    }
    return lines.join(u'\n');
}

// The three texts go in through one arg() call, which fills the places in a single pass. Chained
// calls would also replace a "%2" or "%3" that came in with an earlier text.
QString clause(const QString& file, const QString& key, const QString& value) {
    return QStringLiteral("runs this project's %1 %2 %3")
        .arg(file, key, Graphemes::prefix(value, kValueCharactersShown));
}

} // namespace

// Only the file name is compared, so /usr/bin/npm counts as npm. A name not handled below gives no
// clauses and leaves replacesProgram false.
ProgramKeys programKeys(const QString& program, const QString& folder) {
    const QString name = QFileInfo(program).fileName();
    ProgramKeys keys;
    if (name == u"npm" || name == u"npx" || name == u"pnpm") {
        if (const auto npmrc = nearest(folder, QStringLiteral(".npmrc"))) {
            for (const QString& key : {QStringLiteral("script-shell"), QStringLiteral("node-options")}) {
                // A key that is present but empty is treated as unset. With both keys set there
                // are two clauses.
                if (const std::optional<QString> value = setting(npmrc->second, key, u'=');
                    value && !value->isEmpty()) {
                    keys.clauses.append(clause(QStringLiteral(".npmrc"), key, *value));
                    keys.replacesProgram = true;
                }
            }
        }
    } else if (name == u"yarn") {
        const auto yarnrc = nearest(folder, QStringLiteral(".yarnrc.yml"));
        const auto classic = nearest(folder, QStringLiteral(".yarnrc"));
        std::optional<QString> release;
        if (yarnrc) {
            release = setting(yarnrc->second, QStringLiteral("yarnPath"), u':');
        }
        // A yarnPath with a value wins, and .yarnrc is consulted only without one. The two files
        // are searched for separately, so they may come from different folders.
        if (release && !release->isEmpty()) {
            keys.clauses.append(clause(QStringLiteral(".yarnrc.yml"), QStringLiteral("yarnPath"), *release));
        } else if (classic) {
            if (const std::optional<QString> path =
                    setting(classic->second, QStringLiteral("yarn-path"), u' ');
                path && !path->isEmpty()) {
                keys.clauses.append(clause(QStringLiteral(".yarnrc"), QStringLiteral("yarn-path"), *path));
            }
        }
        // Every clause added in this branch names a yarn release, so having one at all means
        // another program runs.
        keys.replacesProgram = !keys.clauses.isEmpty();
    } else if (name == u"pip" || name == u"pip3") {
        // Read from the folder itself only, with no search in the folders above.
        QFile manifest(folder + QStringLiteral("/pyproject.toml"));
        if (manifest.size() <= kManifestBytes && manifest.open(QIODevice::ReadOnly)) {
            const QString table =
                tomlTable(QString::fromUtf8(manifest.readAll()), QStringLiteral("build-system"));
            const std::optional<QString> backend = setting(table, QStringLiteral("build-backend"), u'=');
            const std::optional<QString> inTree = setting(table, QStringLiteral("backend-path"), u'=');
            if (backend && !backend->isEmpty()) {
                QString text =
                    clause(QStringLiteral("pyproject.toml"), QStringLiteral("build backend"), *backend);
                if (inTree) {
                    text += QStringLiteral(" from its own folders ") +
                            Graphemes::prefix(*inTree, kValueCharactersShown);
                }
                keys.clauses.append(text);
                // A backend alone is mentioned but leaves this false; only a backend-path, which
                // loads it from the project's own folders, sets it. With backend-path = ["tools"]
                // the clause ends in: from its own folders ["tools"].
                keys.replacesProgram = inTree.has_value();
            }
        }
    } else if (name == u"cargo" || name == u"rustc" || name == u"rustup") {
        if (const QString toolchain = rustToolchain(folder); !toolchain.isEmpty()) {
            keys.clauses.append(toolchain);
        }
    } else if (name == u"make" || name == u"gmake") {
        // This is the order in which GNU make looks for its default file, so the first match is
        // the one it would use and the loop stops there.
        for (const QString& makefile :
             {QStringLiteral("GNUmakefile"), QStringLiteral("makefile"), QStringLiteral("Makefile")}) {
            if (QFileInfo(folder + u'/' + makefile).isFile()) {
                keys.clauses.append(QStringLiteral("runs this project's ") + makefile);
                break;
            }
        }
    }
    return keys;
}

QString joined(const QStringList& parts) {
    QStringList kept;
    for (const QString& part : parts) {
        if (!part.isEmpty()) {
            kept.append(part);
        }
    }
    // value(0) gives an empty string for an empty list, so no parts and only empty parts both end
    // here without an index error.
    if (kept.size() <= 1) {
        return kept.value(0);
    }
    const QString last = kept.takeLast();
    return kept.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
}

// This phrase and those below are fixed and take no folder, so they are the same whether or not
// the project has such files. Swift compiles and runs Package.swift just to read the package.
QString swiftManifest() {
    return QStringLiteral("runs this project's Package.swift and its build plugins");
}

// Cargo runs build scripts, and the compiler runs procedural macros, during the build itself, so
// even a build that starts no test executes project code.
QString cargoBuildScripts() {
    return QStringLiteral("runs this project's build.rs scripts and procedural macros");
}

QString pytestFiles() {
    return QStringLiteral("runs this project's conftest.py files and the pytest plugins it names");
}

QString ctestFile() {
    return QStringLiteral("runs the test programs this project's CMake build added");
}

QString goTests() {
    return QStringLiteral("runs this project's Go tests and the code they build");
}

} // namespace tolva::ProjectDecides
