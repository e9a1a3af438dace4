#include "devservices/language_server_choice.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tolva {
namespace {

TEST(LanguageServerChoiceTest, ThePackageOrTheBuildFileBesideCSourcesDecides) {
    struct Case {
        const char* name;
        QStringList files;
        std::optional<QString> server;
    };
    const Case cases[] = {
        {"a Swift package", {"Package.swift", "Sources/App/main.swift"}, QStringLiteral("sourcekit-lsp")},
        {"a Swift package with C targets",
         {"Package.swift", "Sources/CLib/lib.c", "Makefile"},
         QStringLiteral("sourcekit-lsp")},
        {"CMake and C++ sources below", {"CMakeLists.txt", "src/deep/er/main.cpp"}, QStringLiteral("clangd")},
        {"meson and C", {"meson.build", "main.c"}, QStringLiteral("clangd")},
        {"a Makefile and Objective-C", {"Makefile", "App/AppDelegate.m"}, QStringLiteral("clangd")},
        {"a compilation database and headers only",
         {"compile_commands.json", "include/api.hpp"},
         QStringLiteral("clangd")},
        {"a Makefile without C sources", {"Makefile", "main.go"}, std::nullopt},
        {"C sources without a build file", {"main.c"}, std::nullopt},
        {"sources only in a hidden folder", {"Makefile", ".cache/clangd/x.cpp"}, std::nullopt},
        {"a build file below the root does not count", {"sub/Makefile", "sub/main.c"}, std::nullopt},
        {"neither", {"README.md", "app.py"}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir root;
        for (const QString& file : c.files) {
            const QString path = root.filePath(file);
            QDir().mkpath(QFileInfo(path).path());
            QFile(path).open(QIODevice::WriteOnly);
        }
        const std::optional<LanguageServerChoice> chosen = chooseLanguageServer(root.path());
        EXPECT_EQ(chosen ? std::optional(chosen->program) : std::nullopt, c.server);
    }
    EXPECT_EQ(chooseLanguageServer(QStringLiteral("/nonexistent/folder")), std::nullopt);
}

TEST(LanguageServerChoiceTest, LanguageIdsFollowTheSuffix) {
    EXPECT_EQ(languageIdOfPath(QStringLiteral("/p/a/util.c")), QStringLiteral("c"));
    EXPECT_EQ(languageIdOfPath(QStringLiteral("x.h")), QStringLiteral("c"));
    EXPECT_EQ(languageIdOfPath(QStringLiteral("x.CPP")), QStringLiteral("cpp"));
    EXPECT_EQ(languageIdOfPath(QStringLiteral("x.C")), QStringLiteral("cpp"));
    EXPECT_EQ(languageIdOfPath(QStringLiteral("x.mm")), QStringLiteral("objective-cpp"));
    EXPECT_EQ(languageIdOfPath(QStringLiteral("x.m")), QStringLiteral("objective-c"));
    EXPECT_EQ(languageIdOfPath(QStringLiteral("x.swift")), QStringLiteral("swift"));
    EXPECT_EQ(languageIdOfPath(QStringLiteral("README.md")), QString());
    EXPECT_EQ(languageIdOfPath(QStringLiteral("Makefile")), QString());
}

} // namespace
} // namespace tolva
