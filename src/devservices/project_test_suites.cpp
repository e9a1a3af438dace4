/*
 * Finds the test suites a project folder holds, builds the command that runs one of them and reads
 * statuses back out of the printed output. discover() recognises pytest, CTest, npm, Go and Cargo
 * by their files; start() turns a found target and an optional selector into a program start;
 * parseResults() maps output lines to statuses. What ties the three together is the test id: the
 * pytest and CTest parsers build ids in the form the tools themselves print and accept, so an id
 * serves both as selector and as result key. Changing an id's form in one place breaks the match
 * in the others. No state is kept between calls.
 */
#include "devservices/project_test_suites.h"

#include "core/frontmatter.h"
#include "os/program_paths.h"
#include "tools/exec/program_script.h"
#include "tools/exec/project_decides.h"
#include "tools/exec/sorted_walk.h"
#include "tools/exec/text_file.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace tolva::ProjectTestSuites {

namespace {

using Kind = TestTarget::Kind;
using Status = TestMethod::TestStatus;

// Folders no project's own tests live in: environments, dependencies, caches
// and the builds a CTest run reads separately.
bool isForeignFolder(QStringView name) {
    static const QStringList names{QStringLiteral("node_modules"), QStringLiteral("__pycache__"),
                                   QStringLiteral("venv"),         QStringLiteral("site-packages"),
                                   QStringLiteral("dist"),         QStringLiteral("target")};
    // The prefix test covers "build" as well as "build-debug"; the listed names must match whole
    // and in case.
    return name.startsWith(u'.') || name.startsWith(u"build") || names.contains(name);
}

bool isPytestFile(QStringView name) {
    return name.endsWith(u".py") && (name.startsWith(u"test_") || name.endsWith(u"_test.py"));
}

// A project that names pytest or its configuration.
bool usesPytest(const QString& dir) {
    // Existence in the top folder is enough: none of these files is opened here.
    for (const char* marker : {"pytest.ini", "conftest.py", "tox.ini", "setup.cfg", "pyproject.toml"}) {
        if (QFileInfo::exists(dir + u'/' + QLatin1StringView(marker))) {
            return true;
        }
    }
    return false;
}

// The name a "def" or "class" line gives, when the line is one.
std::optional<QString> definedName(QStringView line, QStringView keyword) {
    if (!line.startsWith(keyword)) {
        return std::nullopt;
    }
    // The keyword carries its own trailing space, so the name starts right here and ends at the
    // first character that is no letter, digit or underscore: "class TestIo(Base):" gives
    // "TestIo".
    QStringView rest = line.sliced(keyword.size());
    qsizetype end = 0;
    while (end < rest.size() && (rest[end].isLetterOrNumber() || rest[end] == u'_')) {
        ++end;
    }
    return end == 0 ? std::nullopt : std::optional(rest.first(end).toString());
}

// A tab counts as one character, not as a width; the caller only needs to know whether a line is
// indented and where its code starts.
qsizetype indentOf(QStringView line) {
    qsizetype indent = 0;
    while (indent < line.size() && (line[indent] == u' ' || line[indent] == u'\t')) {
        ++indent;
    }
    return indent;
}

// The folders directly in `dir` (and `dir` itself) that a CMake build wrote its
// CTest file into.
QStringList buildFolders(const QString& dir) {
    QStringList found;
    if (QFileInfo::exists(dir + QStringLiteral("/CTestTestfile.cmake"))) {
        found.append(dir);
    }
    // Skipping the contents of every entry keeps the walk to the folders directly in `dir`; deeper
    // ones are reached through subdirs() in ctestTests().
    SortedWalk::walk(dir, [&](const SortedWalk::Entry& entry) {
        if (entry.isFolder &&
            QFileInfo::exists(dir + u'/' + entry.relativePath + QStringLiteral("/CTestTestfile.cmake"))) {
            found.append(dir + u'/' + entry.relativePath);
        }
        return SortedWalk::Step::skipContents;
    });
    return found;
}

// Every test the build folder's CTest files add, following subdirs().
QStringList ctestTests(const QString& folder, int depth = 0) {
    constexpr int kDeepestBuildFolder = 32;
    const auto text = TextFile::read(folder + QStringLiteral("/CTestTestfile.cmake"));
    // The starting folder has depth 0 and depth 32 is still read. The limit ends a chain of
    // subdirs() that leads back to the same folder.
    if (!text || depth > kDeepestBuildFolder) {
        return {};
    }
    const CTestFile file = parseCTestFile(*text);
    QStringList tests = file.tests;
    for (const QString& sub : file.subdirectories) {
        const QString path = QDir::isAbsolutePath(sub) ? sub : folder + u'/' + sub;
        // Both paths are resolved first, links and ".." included. A folder that does not exist
        // resolves to an empty path and is passed over.
        if (QFileInfo(path).canonicalFilePath().startsWith(QFileInfo(folder).canonicalFilePath())) {
            tests.append(ctestTests(path, depth + 1));
        }
    }
    return tests;
}

// For tools whose single tests are not listed: one target with one class and one method, all
// sharing the same id. start() ignores the selector for these kinds, so choosing any level runs
// the whole suite.
TestTarget oneSuite(Kind kind, const QString& name, const QString& folder) {
    TestMethod all{.id = name, .name = QStringLiteral("all tests")};
    return TestTarget{.id = name,
                      .name = name,
                      .classes = {TestClass{.id = name, .name = name, .methods = {all}}},
                      .kind = kind,
                      .folder = folder};
}

bool hasTestScript(const QString& dir) {
    const auto text = TextFile::read(dir + QStringLiteral("/package.json"));
    // A missing file, broken JSON or a "scripts" value that is no object all end as an empty
    // object and so as false. Only the key's presence counts, not what the script says.
    return text && QJsonDocument::fromJson(text->toUtf8())
                       .object()
                       .value(QStringLiteral("scripts"))
                       .toObject()
                       .contains(QStringLiteral("test"));
}

// A CTest name as a regular expression that matches it alone.
QString exactly(const QString& name) {
    // "io.read" becomes "^io\.read$"; without the anchors "io.read_all" would run too, and without
    // the escape "io-read" would.
    return u'^' + QRegularExpression::escape(name) + u'$';
}

} // namespace

// Reads line by line without parsing Python. `open` is the test class whose body the scan is in,
// while `module` gathers the functions at the left margin. Ids follow pytest's node ids: in
// "tests/test_io.py", test_read of class TestIo becomes "tests/test_io.py::TestIo::test_read".
QList<TestClass> parsePytestFile(const QString& file, QStringView text) {
    QList<TestClass> classes;
    TestClass module{.id = file, .name = QFileInfo(file).completeBaseName(), .methods = {}};
    std::optional<TestClass> open;
    const auto close = [&] {
        // A class without test methods is dropped, so no empty class reaches the caller.
        if (open && !open->methods.isEmpty()) {
            classes.append(std::move(*open));
        }
        open.reset();
    };
    for (QStringView line : text.tokenize(u'\n')) {
        const qsizetype indent = indentOf(line);
        const QStringView code = line.sliced(indent);
        if (indent == 0) {
            if (const auto name = definedName(code, u"class "); name) {
                // Closed before the name is checked: a helper class after TestIo also ends TestIo,
                // and its methods are not counted as TestIo's.
                close();
                if (name->startsWith(u"Test")) {
                    open = TestClass{.id = file + QStringLiteral("::") + *name, .name = *name, .methods = {}};
                }
                continue;
            }
            // Other code at the left margin ends the class, whereas blank lines, comments and
            // decorators do not. A top-level "def test_a" closes the class here and then goes on
            // below to be added to the module.
            if (!code.isEmpty() && !code.startsWith(u'#') && !code.startsWith(u'@')) {
                close();
            }
        }
        const auto function =
            definedName(code, u"def ").or_else([&] { return definedName(code, u"async def "); });
        if (!function || !function->startsWith(u"test")) {
            continue;
        }
        if (indent == 0) {
            module.methods.append(
                TestMethod{.id = file + QStringLiteral("::") + *function, .name = *function});
        } else if (open) {
            open->methods.append(
                TestMethod{.id = open->id + QStringLiteral("::") + *function, .name = *function});
        }
    }
    // A class that runs to the end of the file has no later line to close it.
    close();
    if (!module.methods.isEmpty()) {
        classes.prepend(std::move(module));
    }
    return classes;
}

CTestFile parseCTestFile(QStringView text) {
    // add_test([=[name]=] ...), add_test(name ...), subdirs("dir").
    static const QRegularExpression added(
        QStringLiteral(R"re(^\s*add_test\(\s*(?:\[(=*)\[(.*?)\]\1\]|"([^"]*)"|([^\s)]+)))re"),
        QRegularExpression::MultilineOption);
    static const QRegularExpression subdirs(QStringLiteral(R"re(^\s*subdirs\(\s*"?([^")]+)"?\s*\))re"),
                                            QRegularExpression::MultilineOption);
    CTestFile file;
    for (const QRegularExpressionMatch& match : added.globalMatch(text)) {
        // Just one of the three groups is filled, depending on whether the name was written in
        // brackets, in quotes or bare.
        const QString name = !match.captured(2).isEmpty()   ? match.captured(2)
                             : !match.captured(3).isEmpty() ? match.captured(3)
                                                            : match.captured(4);
        // A multi-configuration build repeats a test in one branch per configuration, and this
        // scan sees all branches, so repeats are dropped.
        if (!name.isEmpty() && !file.tests.contains(name)) {
            file.tests.append(name);
        }
    }
    for (const QRegularExpressionMatch& match : subdirs.globalMatch(text)) {
        // Kept as written, relative or absolute; ctestTests() resolves it against the folder of
        // the file.
        file.subdirectories.append(match.captured(1));
    }
    return file;
}

// The kinds are not exclusive: a project with a go.mod and a "test" script yields a target for
// each. Pytest files come first, one target per file, then one target per CTest build folder, then
// the single suites.
QList<TestTarget> discover(const QString& dir) {
    QList<TestTarget> targets;
    if (usesPytest(dir)) {
        SortedWalk::walk(dir, [&](const SortedWalk::Entry& entry) {
            const QString name = entry.relativePath.section(u'/', -1);
            if (entry.isFolder) {
                return isForeignFolder(name) ? SortedWalk::Step::skipContents : SortedWalk::Step::descend;
            }
            if (isPytestFile(name)) {
                if (const auto text = TextFile::read(dir + u'/' + entry.relativePath)) {
                    // The relative path goes in as the file's id because start() runs pytest in
                    // the project folder, where the printed ids are relative as well.
                    QList<TestClass> classes = parsePytestFile(entry.relativePath, *text);
                    if (!classes.isEmpty()) {
                        targets.append(TestTarget{.id = entry.relativePath,
                                                  .name = entry.relativePath,
                                                  .classes = std::move(classes),
                                                  .kind = Kind::pytest,
                                                  .folder = dir});
                    }
                }
            }
            return SortedWalk::Step::descend;
        });
    }
    for (const QString& build : buildFolders(dir)) {
        // The class id is the build folder's path, which start() recognises as the choice of the
        // whole folder.
        TestClass tests{.id = build, .name = QStringLiteral("CTest"), .methods = {}};
        for (const QString& name : ctestTests(build)) {
            tests.methods.append(TestMethod{.id = name, .name = name});
        }
        if (!tests.methods.isEmpty()) {
            const QString shown = build == dir ? QStringLiteral(".") : QDir(dir).relativeFilePath(build);
            targets.append(TestTarget{.id = shown,
                                      .name = shown,
                                      .classes = {std::move(tests)},
                                      .kind = Kind::ctest,
                                      .folder = build});
        }
    }
    if (hasTestScript(dir)) {
        targets.append(oneSuite(Kind::npm, QStringLiteral("npm test"), dir));
    }
    if (QFileInfo::exists(dir + QStringLiteral("/go.mod"))) {
        targets.append(oneSuite(Kind::go, QStringLiteral("go test"), dir));
    }
    if (QFileInfo::exists(dir + QStringLiteral("/Cargo.toml"))) {
        targets.append(oneSuite(Kind::cargo, QStringLiteral("cargo test"), dir));
    }
    return targets;
}

std::expected<ProgramStart, QString> start(const TestTarget& target, const QString& projectDir,
                                           const std::optional<QString>& selector) {
    QString program;
    QStringList arguments;
    QString decidedBy;
    switch (target.kind) {
    case Kind::swift:
        program = QStringLiteral("swift");
        arguments = {QStringLiteral("test")};
        if (selector) {
            arguments << QStringLiteral("--filter") << *selector;
        }
        decidedBy = ProjectDecides::swiftManifest();
        break;
    case Kind::pytest:
        program = QStringLiteral("pytest");
        // "-p no:cacheprovider": the run leaves no .pytest_cache behind in the project.
        arguments = {QStringLiteral("-v"), QStringLiteral("-p"), QStringLiteral("no:cacheprovider")};
        if (selector) {
            // After "--" a selector that begins with a dash is still taken as a test id, not as an
            // option.
            arguments << QStringLiteral("--") << *selector;
        }
        decidedBy = ProjectDecides::pytestFiles();
        break;
    case Kind::ctest:
        program = QStringLiteral("ctest");
        arguments = {QStringLiteral("--test-dir"), target.folder, QStringLiteral("--output-on-failure")};
        // The class id stands for the whole folder and adds no filter. For a target without
        // classes value(0) gives an empty class instead of reading out of range.
        if (selector && *selector != target.classes.value(0).id) {
            arguments << QStringLiteral("-R") << exactly(*selector);
        }
        decidedBy = ProjectDecides::ctestFile();
        break;
    case Kind::npm:
        program = QStringLiteral("npm");
        arguments = {QStringLiteral("test")};
        decidedBy = ProjectDecides::packageScript(projectDir, QStringLiteral("test"));
        break;
    case Kind::go:
        program = QStringLiteral("go");
        arguments = {QStringLiteral("test"), QStringLiteral("./...")};
        decidedBy = ProjectDecides::goTests();
        break;
    case Kind::cargo:
        program = QStringLiteral("cargo");
        arguments = {QStringLiteral("test")};
        decidedBy = ProjectDecides::cargoBuildScripts();
        break;
    }
    const std::optional<QString> path = ProgramPaths::shared().resolve(program);
    if (!path) {
        return std::unexpected(ProgramScript::notInstalledText(program));
    }
    const QString canonical = QFileInfo(*path).canonicalFilePath();
    // CTest runs in its build folder and the other tools in the project folder, but the deciding
    // project is `projectDir` for all. If the program's path cannot be resolved, the path as found
    // stands in for the canonical one.
    return ProgramStart{
        .program = *path,
        .arguments = arguments,
        .workingDirectory = target.kind == Kind::ctest ? target.folder : projectDir,
        .decidedBy = decidedBy,
        .coveredPath = *path,
        .canonicalPath = canonical.isEmpty() ? *path : canonical,
        .decidingProject = projectDir,
    };
}

TestService::Results parseResults(TestTarget::Kind kind, QStringView output) {
    TestService::Results results;
    const auto note = [&results](const QString& id, Status status) {
        // A parametrised test fails where any of its cases failed.
        if (results.value(id) != Status::failed) {
            // Failure sticks; among the other statuses the last one wins. Cases PASSED, FAILED,
            // PASSED of one test leave it failed.
            results.insert(id, status);
        }
    };
    if (kind == Kind::pytest) {
        // Relies on the line per test that "-v" in start() brings. "test_io.py::test_read[gz]
        // PASSED [ 50%]" gives the id "test_io.py::test_read": the case in brackets is cut off, so
        // all cases share the id parsePytestFile() made.
        static const QRegularExpression line(
            QStringLiteral(R"re(^(\S+?::\S+?)(\[.*\])? (PASSED|FAILED|ERROR|SKIPPED|XFAIL|XPASS)\b)re"),
            QRegularExpression::MultilineOption);
        for (const QRegularExpressionMatch& match : line.globalMatch(output)) {
            const QString word = match.captured(3);
            // An expected failure counts as passed; an unexpected pass counts as failed, like
            // FAILED and ERROR.
            note(match.captured(1), word == u"PASSED" || word == u"XFAIL" ? Status::passed
                                    : word == u"SKIPPED"                  ? Status::skipped
                                                                          : Status::failed);
        }
    } else if (kind == Kind::ctest) {
        // "1/3 Test #1: io.read ....   Passed    0.01 sec" gives "io.read" and "Passed    0.01
        // sec". The stars CTest puts before other outcomes are skipped, so "***Failed" is read as
        // "Failed".
        static const QRegularExpression line(QStringLiteral(R"re(Test\s+#\d+: (.+?) \.+\**\s*(\S.*)$)re"),
                                             QRegularExpression::MultilineOption);
        for (const QRegularExpressionMatch& match : line.globalMatch(output)) {
            const QString rest = match.captured(2);
            note(match.captured(1), rest.startsWith(u"Passed")   ? Status::passed
                                    : rest.contains(u"Disabled") ? Status::skipped
                                                                 : Status::failed);
        }
    }
    // Empty for kinds other than pytest and CTest, whose output is not read here.
    return results;
}

} // namespace tolva::ProjectTestSuites
