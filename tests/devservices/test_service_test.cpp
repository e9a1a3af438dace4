// The test service: discovery over a Tests/ tree laid out here, the source and
// output readers, and runs of a fake `swift test` that replays result lines.

#include "devservices/project_test_suites.h"
#include "devservices/test_programs_of_the_app.h"
#include "devservices/test_service.h"
#include "os/program_paths.h"
#include "sandbox/sandbox.h"
#include "support/event_wait.h"
#include "support/fake_program.h"
#include "support/files.h"
#include "support/qt_printers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace tolva {
namespace {

using Status = TestMethod::TestStatus;
using test::FakeProgram;
using test::waitUntil;

using test::writeFile;

// "Class: method method", one per class.
QStringList describe(const QList<TestClass>& classes) {
    // The method ids already carry their class name, so a class Foo with testA reads "Foo:
    // Foo.testA". A class without methods still gives a line, "Foo: " with the space at its end,
    // so the length of the result counts classes.
    QStringList lines;
    for (const TestClass& testClass : classes) {
        QStringList methods;
        for (const TestMethod& method : testClass.methods) {
            methods.append(method.id);
        }
        lines.append(testClass.name + QStringLiteral(": ") + methods.join(u' '));
    }
    return lines;
}

// Each line probes one rule of the reader. testOrphan stands before any class and is dropped; the
// override, private and @MainActor forms are passed over, as is helper, which lacks the test
// prefix. Deeper indentation, "async throws", parameters and the bare name "test" are all
// accepted. The nested Fixture and Helper do not end MathTests, so testAfterHelper still belongs
// to it. StringTests has a space before its colon.
const QByteArray kMathTests = R"(import XCTest
func testOrphan() {}
final class MathTests: XCTestCase {
    func testAdd() { }
        func testSubtract() async throws {
    func test() {}
    func testWith(value: Int) {}
    override func testOverridden() {}
    private func testPrivate() {}
    @MainActor func testOnMain() {}
    func helper() {}
    struct Fixture { }
    class Helper { }
    func testAfterHelper() {}
}
class StringTests : XCTestCase {
    func testJoin() {}
}
)";

TEST(TestReaders, FindsClassesAndMethodsLineByLine) {
    EXPECT_EQ(
        describe(TestService::parseSwiftTestFile(QString::fromUtf8(kMathTests))),
        (QStringList{u"MathTests: MathTests.testAdd MathTests.testSubtract MathTests.test MathTests.testWith "
                     "MathTests.testAfterHelper"_qs,
                     u"StringTests: StringTests.testJoin"_qs}));
    // Neither half is enough alone: a test function outside a class has no owner, and a class that
    // does not name XCTestCase as its base is not listed.
    EXPECT_TRUE(TestService::parseSwiftTestFile(u"func testA() {}\nclass Plain {}\n"_qs).isEmpty());
}

TEST(TestReaders, ReadsBracketAndQuotedResultLines) {
    // The input mixes the two shapes of result line: the bracket form with a space between class
    // and method, and the quoted form with a dot. The "started" line for testAdd carries no
    // outcome and must not disturb the "passed" that follows it.
    const TestService::Results results = TestService::parseTestResults(
        u"Test Case '-[AppTests.MathTests testAdd]' started.\n"
        "Test Case '-[AppTests.MathTests testAdd]' passed (0.001 seconds).\n"
        "Test Case '-[AppTests.MathTests testSubtract]' failed (0.002 seconds).\n"
        "Test Case 'StringTests.testJoin' passed (0.003 seconds)\n"
        "Test Case 'StringTests.testSplit' failed (0.004 seconds)\n"
        "Test Case ] odd [AppTests.X testOdd] passed\n"
        "'both' passed and failed\n"_qs);
    EXPECT_EQ(results.value(u"testAdd"_qs), Status::passed);
    EXPECT_EQ(results.value(u"testSubtract"_qs), Status::failed);
    // A quoted name is stored twice, whole and by the part after the dot, so
    // 'StringTests.testJoin' answers to "StringTests.testJoin" and to "testJoin".
    EXPECT_EQ(results.value(u"StringTests.testJoin"_qs), Status::passed);
    EXPECT_EQ(results.value(u"testJoin"_qs), Status::passed);
    EXPECT_EQ(results.value(u"testSplit"_qs), Status::failed);
    // The first closing bracket in this line stands before the opening one, so no name may be cut
    // out between them. The line ends in "passed" and still yields nothing.
    EXPECT_FALSE(results.contains(u"testOdd"_qs));
    // A line holding both words counts as failed, so a failure is not hidden by a "passed"
    // elsewhere in the same line. The name has no dot here and is its own key.
    EXPECT_EQ(results.value(u"both"_qs), Status::failed);
    EXPECT_TRUE(TestService::parseTestResults(QString()).isEmpty());
}

// The statuses, by id, of every method that ran.
QStringList ranStatuses(const TestService& service) {
    // Lines come in tree order: targets, then their classes, then their methods. The expected
    // lists in the tests therefore depend on the order of discovery, not on the order in which
    // results were printed.
    QStringList lines;
    for (const TestTarget& target : service.targets()) {
        for (const TestClass& testClass : target.classes) {
            for (const TestMethod& method : testClass.methods) {
                // Methods still at notRun leave no line, so an empty list means that no method in
                // the whole tree holds a status. Whatever is neither passed nor failed after this
                // check is shown as skipped.
                if (method.status != Status::notRun) {
                    lines.append(method.id + (method.status == Status::passed   ? u" passed"_qs
                                              : method.status == Status::failed ? u" failed"_qs
                                                                                : u" skipped"_qs));
                }
            }
        }
    }
    return lines;
}

// The service over a folder of its own, its programs started as the app starts them.
class ServiceFixture : public ::testing::Test {
protected:
    // Discovery goes on after setDirectory returns, so targets() may be read only once
    // isScanning() has turned false. A failed ASSERT here leaves this helper alone, not the test
    // that called it.
    void scan() {
        service.setDirectory(root);
        ASSERT_TRUE(waitUntil([&] { return !service.isScanning(); }));
    }
    QStringList statuses() const { return ranStatuses(service); }

    // The order of these members matters. root is computed from dir, and service is built on the
    // runner inside programs. Destruction runs backwards: the service goes first, then the runner,
    // and the folder is removed last.
    QTemporaryDir dir;
    QString root = QFileInfo(dir.path()).canonicalFilePath();
    test::ProgramRunnerOfTheApp programs;
    TestService service{programs.runner};
};

// Adds a Swift package's Tests/ tree in which only AppTests and CoreTests hold classes that
// discovery should report. The other entries are there to be passed over.
class TestServiceTest : public ServiceFixture {
protected:
    void SetUp() override {
        writeFile(root + u"/Tests/AppTests/MathTests.swift"_qs, kMathTests);
        // One folder below the target: the sources directly in AppTests are read, those in its
        // subfolders are not, so DeepTests must not appear.
        writeFile(root + u"/Tests/AppTests/Nested/DeepTests.swift"_qs,
                  "class DeepTests: XCTestCase {\nfunc testDeep() {}\n}\n");
        // The byte 0xff can't occur in valid UTF-8. The class around it is left out of the tree,
        // while the other source in the same folder is still read.
        writeFile(root + u"/Tests/AppTests/Bad.swift"_qs,
                  "class BadTests: XCTestCase {\nfunc testBad\xff() {}\n}\n");
        // A file directly under Tests/ belongs to no target folder, whatever it contains.
        writeFile(root + u"/Tests/README.md"_qs, "class Loose: XCTestCase {}\n");
        // A folder whose sources hold no test class gives no target, so EmptyTests is absent from
        // the list rather than shown empty.
        writeFile(root + u"/Tests/EmptyTests/Helpers.swift"_qs, "struct Helper {}\n");
        // testAdd exists in MathTests too. The run tests below rely on this shared name to show
        // how results are matched.
        writeFile(root + u"/Tests/CoreTests/ParserTests.swift"_qs,
                  "class ParserTests: XCTestCase {\n  func testAdd() {}\n  func testParse() {}\n}\n");
        // A pipe named like a source must not block discovery.
        ASSERT_EQ(::mkfifo(QFile::encodeName(root + u"/Tests/CoreTests/Pipe.swift"_qs).constData(), 0600), 0);
    }
};

TEST_F(TestServiceTest, DiscoversTargetFoldersAndTheirTopLevelSources) {
    scan();
    // Five entries stand under Tests/ or below its folders as decoys, yet just two targets remain.
    // They come in name order, which the fixed indexes here and in the run tests depend on.
    ASSERT_EQ(service.targets().size(), 2);
    EXPECT_EQ(service.targets()[0].name, u"AppTests"_qs);
    EXPECT_TRUE(service.targets()[0].isExpanded);
    // MathTests.swift gives two classes, MathTests and StringTests. DeepTests or BadTests would
    // raise the count to 3 or 4.
    EXPECT_EQ(describe(service.targets()[0].classes).size(), 2);
    EXPECT_FALSE(service.targets()[0].classes[0].isExpanded);
    EXPECT_EQ(service.targets()[1].name, u"CoreTests"_qs);
    EXPECT_EQ(describe(service.targets()[1].classes),
              QStringList{u"ParserTests: ParserTests.testAdd ParserTests.testParse"_qs});

    // The folder handed over is the project's root, and the sources are looked for in its Tests/
    // subfolder. AppTests holds Swift tests itself but has no Tests/ inside, so the scan ends with
    // no targets.
    TestService nothing;
    nothing.setDirectory(dir.filePath(u"Tests/AppTests"_qs));
    ASSERT_TRUE(waitUntil([&] { return !nothing.isScanning(); }));
    EXPECT_TRUE(nothing.targets().isEmpty());
}

TEST_F(TestServiceTest, RunsApplyResultsByMethodNameAndRunAllSums) {
    // Held until the test lets it go, by a file in the project: a confined run
    // sees the project and nothing of the test's own folders.
    FakeProgram swift(u"swift"_qs, uR"sh(while [ ! -e go ]; do sleep 0.05; done
echo "Test Suite 'All tests' started"
echo "Test Case '-[AppTests.MathTests testAdd]' passed (0.001 seconds)."
echo "Test Case 'MathTests.testSubtract' failed (0.002 seconds)" >&2
echo "Test Case 'StringTests.testJoin' passed (0.003 seconds)"
exit 1)sh"_qs);
    // The script polls for this file in its working directory, so the relative name "go" in the
    // shell and this full path must mean the same file.
    const QString go = root + u"/go"_qs;
    scan();
    service.runAll();
    // The service counts as running as soon as runAll() returns, before the program has been seen
    // to start. The wait after it is for the fake's own record, without which invocations()[0]
    // would not exist.
    EXPECT_TRUE(service.isRunning());
    ASSERT_TRUE(waitUntil([&] { return swift.invocations().size() == 1; }));
    EXPECT_EQ(swift.invocations()[0].arguments, QStringList{u"test"_qs});
    // The script is still held and has printed nothing, so no method may have a status yet.
    // Creating the file below lets it go on.
    EXPECT_TRUE(statuses().isEmpty());
    writeFile(go, {});
    ASSERT_TRUE(waitUntil([&] { return !service.isRunning(); }));
    // testAdd of ParserTests shares the name.
    EXPECT_EQ(statuses(), (QStringList{u"MathTests.testAdd passed"_qs, u"MathTests.testSubtract failed"_qs,
                                       u"StringTests.testJoin passed"_qs, u"ParserTests.testAdd passed"_qs}));
    // The counts are of methods, not of output lines. Three result lines were printed, but testAdd
    // marks a method in MathTests and one in ParserTests, which with testJoin makes 3 passed
    // beside the 1 failed. The failed line came on standard error and the program exited with 1;
    // neither loses any results.
    EXPECT_EQ(service.lastRunSummary(), u"3 passed, 1 failed"_qs);

    swift.setScriptBody(u"echo \"Test Case 'ParserTests.testAdd' failed\""_qs);
    // Second target, first class, first method: ParserTests.testAdd.
    service.runTest(service.targets()[1].classes[0].methods[0]);
    ASSERT_TRUE(waitUntil([&] { return !service.isRunning(); }));
    // Invocations pile up over the life of the fake, so index 1 is this second run. The filter is
    // the bare method name without its class.
    EXPECT_EQ(swift.invocations()[1].arguments, (QStringList{u"test"_qs, u"--filter"_qs, u"testAdd"_qs}));
    // The run of one method ended in a failure, yet the summary still holds the numbers of
    // runAll(): only a run of everything rewrites it here.
    EXPECT_EQ(service.lastRunSummary(), u"3 passed, 1 failed"_qs);
    // The output named ParserTests.testAdd, but its short name also matches MathTests.testAdd,
    // which turns from passed to failed.
    EXPECT_EQ(statuses().first(), u"MathTests.testAdd failed"_qs);
    // For a class the filter is the class name; classes[1] of AppTests is StringTests.
    service.runClass(service.targets()[0].classes[1]);
    ASSERT_TRUE(waitUntil([&] { return !service.isRunning(); }));
    EXPECT_EQ(swift.invocations()[2].arguments, (QStringList{u"test"_qs, u"--filter"_qs, u"StringTests"_qs}));

    // A new discovery starts every method afresh and keeps the summary.
    service.scanTests();
    ASSERT_TRUE(waitUntil([&] { return !service.isScanning(); }));
    EXPECT_TRUE(statuses().isEmpty());
    EXPECT_EQ(service.lastRunSummary(), u"3 passed, 1 failed"_qs);
}

TEST_F(TestServiceTest, WithoutSwiftARunSaysSoAndKeepsTheStatuses) {
    scan();
    ProgramPaths::shared().removeOverride(u"swift"_qs);
    service.runAll();
    // No wait is needed: a program that can't be found is noticed within runAll() itself, so the
    // service never stays in the running state.
    EXPECT_FALSE(service.isRunning());
    EXPECT_EQ(service.lastRunSummary(), u"swift is not installed"_qs);
    service.runClass(service.targets()[0].classes[0]);
    EXPECT_FALSE(service.isRunning());
}

TEST_F(TestServiceTest, AnEmptyFolderKeepsTheTreeAndStartsNothing) {
    scan();
    // An empty path starts no scan and clears nothing: the two targets found before stay. runAll()
    // then has no folder to work in and returns without even writing a summary.
    service.setDirectory(QString());
    service.runAll();
    EXPECT_FALSE(service.isScanning());
    EXPECT_FALSE(service.isRunning());
    EXPECT_EQ(service.targets().size(), 2);
    EXPECT_TRUE(service.lastRunSummary().isEmpty());
}

TEST(TestReaders, ReadPytestFilesCTestFilesAndTheirRunsOutput) {
    QStringList shown;
    // Functions at the top level are gathered in one class named after the file, "test_math", and
    // a class of the file gets its own entry. test_last comes after two classes but is not
    // indented, so it returns to the file's group. The async and parametrized test_param counts as
    // one method. helper lacks the prefix, and Helper is not a Test class, so its
    // test_not_collected is dropped.
    for (
        const TestClass& testClass : ProjectTestSuites::parsePytestFile(
            u"tests/test_math.py"_qs,
            u"import pytest\n\ndef helper():\n    pass\n\ndef test_add():\n    assert 1 + 1 == 2\n\n"
            "@pytest.mark.parametrize('n', [1, 2])\nasync def test_param(n):\n    pass\n\n"
            "class TestStrings:\n    def test_upper(self):\n        pass\n    def helper(self):\n        "
            "pass\n\n"
            "class Helper:\n    def test_not_collected(self):\n        pass\n\ndef test_last():\n    pass\n"_qs)) {
        QStringList ids;
        for (const TestMethod& method : testClass.methods) {
            ids.append(method.id);
        }
        shown.append(testClass.name + u": "_qs + ids.join(u' '));
    }
    EXPECT_EQ(shown, (QStringList{u"test_math: tests/test_math.py::test_add tests/test_math.py::test_param "
                                  "tests/test_math.py::test_last"_qs,
                                  u"TestStrings: tests/test_math.py::TestStrings::test_upper"_qs}));

    // CTest writes names either bare or between [=[ and ]=], which allows the space in "math
    // adds". set_tests_properties repeats that name and must not add the test a second time.
    const ProjectTestSuites::CTestFile ctest = ProjectTestSuites::parseCTestFile(
        u"# CMake generated\nadd_test([=[math adds]=] \"/b/math\")\nset_tests_properties([=[math adds]=] "
        "PROPERTIES  _BACKTRACE_TRIPLES \"x\")\nadd_test(plain \"/b/plain\")\nsubdirs(\"lib\")\n"_qs);
    EXPECT_EQ(ctest.tests, (QStringList{u"math adds"_qs, u"plain"_qs}));
    EXPECT_EQ(ctest.subdirectories, QStringList{u"lib"_qs});

    using Kind = TestTarget::Kind;
    const TestService::Results pytest = ProjectTestSuites::parseResults(
        Kind::pytest, u"tests/test_math.py::test_add PASSED                  [ 25%]\n"
                      "tests/test_math.py::test_param[1] PASSED\ntests/test_math.py::test_param[2] FAILED\n"
                      "tests/test_math.py::TestStrings::test_upper SKIPPED (why)\n"
                      "FAILED tests/test_math.py::test_param[2] - assert 0\n"_qs);
    EXPECT_EQ(pytest.value(u"tests/test_math.py::test_add"_qs), Status::passed);
    // The bracketed parameters are cut off, so [1] and [2] share one key. One passed and one
    // failed, and the failure wins.
    EXPECT_EQ(pytest.value(u"tests/test_math.py::test_param"_qs), Status::failed);
    EXPECT_EQ(pytest.value(u"tests/test_math.py::TestStrings::test_upper"_qs), Status::skipped);
    // Three keys for five lines: the two cases of test_param are one, and the closing "FAILED ..."
    // line, which begins with the outcome, adds no key of its own.
    EXPECT_EQ(pytest.size(), 3);
    const TestService::Results ctestRun = ProjectTestSuites::parseResults(
        Kind::ctest,
        u"    Start 1: math adds\n1/2 Test #1: math adds ........................   Passed    0.01 sec\n"
        "2/2 Test #2: plain ............................***Failed    0.00 sec\n"_qs);
    // The row of dots and the stars before "Failed" are padding that must not end up in the name,
    // while the space inside "math adds" has to survive.
    EXPECT_EQ(ctestRun.value(u"math adds"_qs), Status::passed);
    EXPECT_EQ(ctestRun.value(u"plain"_qs), Status::failed);
}

// A cloned project's tests as the panel finds and runs them: pytest's and
// CTest's own programs, started through the app's judge and confined runner.
class ProjectSuitesTest : public ServiceFixture {
protected:
    // The limit is long because real programs run here instead of a fake. It is also true at once
    // if no run was started, so callers check statuses or the summary afterwards.
    bool ranToEnd() {
        return waitUntil([&] { return !service.isRunning(); }, std::chrono::minutes(5));
    }
    // Gives the first method with this id, or nullptr if the tree has none, so the id must exist
    // where a caller dereferences the result directly. The tests look the method up again after a
    // run instead of keeping the pointer.
    const TestMethod* method(const QString& id) const {
        for (const TestTarget& target : service.targets()) {
            for (const TestClass& testClass : target.classes) {
                for (const TestMethod& found : testClass.methods) {
                    if (found.id == id) {
                        return &found;
                    }
                }
            }
        }
        return nullptr;
    }
};

TEST_F(ProjectSuitesTest, APytestProjectsTestsAreFoundRunAndConfined) {
    writeFile(root + u"/pyproject.toml"_qs, "[tool.pytest.ini_options]\n");
    // The project's conftest.py runs with the tests: inside the project it may
    // write, outside it the confinement refuses.
    writeFile(root + u"/conftest.py"_qs,
              "import os, pathlib\n"
              "pathlib.Path(__file__).with_name('conftest-ran').write_text('yes')\n"
              "try:\n    pathlib.Path(os.path.expanduser('~/owned-by-conftest')).write_text('x')\n"
              "except OSError:\n    pass\n");
    writeFile(
        root + u"/tests/test_math.py"_qs,
        "import pytest\n\ndef test_add():\n    assert 1 + 1 == 2\n\ndef test_broken():\n    assert 1 == 2\n\n"
        "@pytest.mark.parametrize('n', [1, 2])\ndef test_param(n):\n    assert n > 0\n\n"
        "class TestStrings:\n    def test_upper(self):\n        assert 'a'.upper() == 'A'\n");
    // Set before the scan on purpose: discovery has to find the file even while no program may be
    // started.
    programs.policy(ExecSecurityLevel::deny);
    scan();
    ASSERT_EQ(service.targets().size(), 1);
    EXPECT_EQ(service.targets()[0].name, u"tests/test_math.py"_qs);
    EXPECT_FALSE(QFileInfo::exists(root + u"/conftest-ran"_qs)) << "finding the tests runs nothing";

    // Refused by the policy: nothing ran, and the panel says why.
    service.runAll();
    ASSERT_TRUE(ranToEnd());
    EXPECT_TRUE(statuses().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(root + u"/conftest-ran"_qs));
    EXPECT_FALSE(service.lastRunSummary().isEmpty());
    EXPECT_FALSE(service.lastRunSummary().contains(u"passed"_qs)) << service.lastRunSummary().toStdString();
    // Asked at "ask", and answered no.
    programs.policy(ExecSecurityLevel::ask);
    service.runAll();
    ASSERT_TRUE(ranToEnd());
    // The approver's list grows over the whole test, so a size of 1 also shows that the earlier
    // run under "deny" was turned down without asking.
    ASSERT_EQ(programs.approver->asked.size(), 1);
    EXPECT_TRUE(programs.approver->asked[0].contains(u"pytest"_qs))
        << programs.approver->asked[0].toStdString();
    EXPECT_FALSE(QFileInfo::exists(root + u"/conftest-ran"_qs));

    programs.policy(ExecSecurityLevel::allow);
    service.runAll();
    ASSERT_TRUE(ranToEnd());
    // pytest runs five cases, but the tree has four methods: test_param's two cases both passed
    // and count once.
    EXPECT_EQ(statuses(), (QStringList{u"tests/test_math.py::test_add passed"_qs,
                                       u"tests/test_math.py::test_broken failed"_qs,
                                       u"tests/test_math.py::test_param passed"_qs,
                                       u"tests/test_math.py::TestStrings::test_upper passed"_qs}));
    EXPECT_EQ(service.lastRunSummary(), u"3 passed, 1 failed"_qs);
    EXPECT_TRUE(QFileInfo::exists(root + u"/conftest-ran"_qs));
    // Where the platform offers no confinement, the conftest could write to the home folder, so
    // the check holds only if confines() says so.
    if (CommandConfinement::shared().confines()) {
        EXPECT_FALSE(QFileInfo::exists(QDir::home().filePath(u"owned-by-conftest"_qs)));
    }
    EXPECT_FALSE(QFileInfo::exists(root + u"/.pytest_cache"_qs));

    // One method alone, by its node id.
    writeFile(root + u"/tests/test_math.py"_qs, "def test_broken():\n    assert True\n");
    // No new scan follows the rewrite, so the tree still lists all four methods though the file
    // now has only this one. The failed status it had from the full run must be replaced by the
    // new result.
    service.runTest(*method(u"tests/test_math.py::test_broken"_qs));
    ASSERT_TRUE(ranToEnd());
    EXPECT_EQ(method(u"tests/test_math.py::test_broken"_qs)->status, Status::passed);
}

TEST_F(ProjectSuitesTest, ACMakeBuildsCTestsAreFoundAndRunOneByOneOrAll) {
    // What a CMake build leaves in its folder, with a test in a subfolder.
    writeFile(root + u"/CMakeLists.txt"_qs, "project(p)\nenable_testing()\n");
    // /bin/true and /bin/false give a sure pass and a sure failure without compiling anything.
    writeFile(
        root + u"/build/CTestTestfile.cmake"_qs,
        "add_test([=[passes]=] \"/bin/true\")\nadd_test([=[fails]=] \"/bin/false\")\nsubdirs(\"lib\")\n");
    writeFile(root + u"/build/lib/CTestTestfile.cmake"_qs, "add_test(inner \"/bin/true\")\n");
    scan();
    // The test in build/lib is reached through subdirs("lib") and joins the target of the build
    // folder, so there is one target, with inner listed after the folder's own tests.
    ASSERT_EQ(service.targets().size(), 1);
    EXPECT_EQ(service.targets()[0].name, u"build"_qs);
    service.runAll();
    ASSERT_TRUE(ranToEnd());
    EXPECT_EQ(statuses(), (QStringList{u"passes passed"_qs, u"fails failed"_qs, u"inner passed"_qs}))
        << service.lastRunSummary().toStdString();
    EXPECT_EQ(service.lastRunSummary(), u"2 passed, 1 failed"_qs);

    // The two commands trade places. If "passes" were run again it would now fail, so its
    // unchanged status shows that the run was limited to "fails".
    writeFile(
        root + u"/build/CTestTestfile.cmake"_qs,
        "add_test([=[passes]=] \"/bin/false\")\nadd_test([=[fails]=] \"/bin/true\")\nsubdirs(\"lib\")\n");
    service.runTest(*method(u"fails"_qs));
    ASSERT_TRUE(ranToEnd());
    EXPECT_EQ(method(u"fails"_qs)->status, Status::passed);
    EXPECT_EQ(method(u"passes"_qs)->status, Status::passed) << "only the one asked for ran";
}

} // namespace
} // namespace tolva
