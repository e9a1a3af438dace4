#pragma once

#include "devservices/test_service.h"
#include "tools/judged_call.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>

namespace tolva {

// The project's own test suites as Linux runs them: pytest's test files, the
// tests a CMake build registered with CTest, and the single suite of `npm
// test`, `go test` and `cargo test`. They are found by reading the project's
// files as text, so finding them runs nothing of the project; running them is a
// program start (see TestProgramRunner).
namespace ProjectTestSuites {

// pytest's test files (test_*.py, *_test.py) in a project that names pytest or
// its configuration, their Test classes and test functions; each build folder's
// CTest tests; one suite each for package.json's test script, go.mod and
// Cargo.toml. In path order; a blocking read.
QList<TestTarget> discover(const QString& dir);

// The classes of one pytest file: "TestX" classes with their test methods, and
// the module's own test functions under the module's name. Ids are pytest's
// node ids (`file` relative to the project).
QList<TestClass> parsePytestFile(const QString& file, QStringView text);
// The tests one CTestTestfile.cmake adds, and the folders its subdirs() names.
struct CTestFile {
    QStringList tests;
    QStringList subdirectories;
};
CTestFile parseCTestFile(QStringView text);

// What runs `selector` (a method's or class's id; none: the whole suite) of
// `target`, found through the program paths; the not-installed answer when the
// program is missing.
std::expected<ProgramStart, QString> start(const TestTarget& target, const QString& projectDir,
                                           const std::optional<QString>& selector);

// The statuses a run's output reports, by method id: pytest's verbose lines
// (a parametrised test's cases fold into its function, failed if any failed),
// CTest's "Test #N: name ... Passed" lines.
TestService::Results parseResults(TestTarget::Kind kind, QStringView output);

} // namespace ProjectTestSuites

} // namespace tolva
