#pragma once

#include <QString>
#include <QStringList>

namespace tolva::ProjectDecides {

// What the approval of a program start says when a file of the project, not the
// call, decides what runs. Plain reads of the folder; nothing runs.

// "runs this project's package.json "<script>" script: <its text>" (its first 200
// characters), or without the text when package.json holds none for it.
QString packageScript(const QString& folder, const QString& script);

// "runs this project's node_modules/.bin/<name>" when `program` lies in a
// node_modules/.bin folder; empty for a program installed for the whole system.
QString nodePackageProgram(const QString& program);

// "the toolchain that <file> names" for the rust-toolchain.toml (or
// rust-toolchain) in `folder` or the nearest folder above it that has one, as
// rustup finds it; empty without one.
QString rustToolchain(const QString& folder);

// What a project's own files set for the program `program` (a path; its file
// name counts) run in `folder`, each in the approval's words.
struct ProgramKeys {
    // "runs this project's .npmrc script-shell ./evil.sh", "runs this
    // project's Makefile", "the toolchain that <file> names"...
    QStringList clauses;
    // Whether one of them names the very program that runs in its place (a
    // script shell, node options, a yarn release, a build backend of the
    // project's own): no allowlist entry for the program can speak for that.
    bool replacesProgram = false;
};
// For npm, npx and pnpm the nearest .npmrc's script-shell and node-options; for
// yarn the nearest .yarnrc.yml's yarnPath (or .yarnrc's yarn-path); for pip the
// build backend of pyproject.toml and its backend-path; for cargo, rustc and
// rustup the rust-toolchain file; for make its makefile.
ProgramKeys programKeys(const QString& program, const QString& folder);

// What a test or build run of each kind leaves to the project's own files.
QString swiftManifest();
QString cargoBuildScripts();
QString pytestFiles();
QString ctestFile();
QString goTests();

// The non-empty parts joined into one clause: "a", "a and b", "a, b and c".
QString joined(const QStringList& parts);

} // namespace tolva::ProjectDecides
