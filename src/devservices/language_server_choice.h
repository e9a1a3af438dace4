#pragma once

#include <QString>
#include <optional>

namespace tolva {

// The language server that does the job for a project folder, as the platform's
// own tools do: sourcekit-lsp for a Swift package, clangd for a C, C++ or
// Objective-C project.
struct LanguageServerChoice {
    // The program's name, also what the user installs when it is missing.
    QString program;

    bool operator==(const LanguageServerChoice&) const = default;
};

// A Swift package (Package.swift at the root) gets sourcekit-lsp; a folder with a
// compile_commands.json, CMakeLists.txt, meson.build or Makefile at its root and C,
// C++ or Objective-C sources in it gets clangd. None for anything else. Walks the
// folder (bounded), so call it off the GUI thread.
std::optional<LanguageServerChoice> chooseLanguageServer(const QString& root);

// The protocol's language identifier of a source file ("c", "cpp", "objective-c",
// "objective-cpp", "swift"); empty for a file no chosen server reads.
QString languageIdOfPath(const QString& path);

} // namespace tolva
