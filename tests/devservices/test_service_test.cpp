// The test service: discovery over a Tests/ tree laid out here, the source and
// output readers, and runs of a fake `swift test` that replays result lines.

#include "devservices/test_service.h"
#include "os/program_paths.h"
#include "support/event_wait.h"
#include "support/fake_program.h"
#include "support/files.h"
#include "support/qt_printers.h"

#include <QDir>
#include <QFile>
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
    EXPECT_TRUE(TestService::parseSwiftTestFile(u"func testA() {}\nclass Plain {}\n"_qs).isEmpty());
}

TEST(TestReaders, ReadsBracketAndQuotedResultLines) {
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
    EXPECT_EQ(results.value(u"StringTests.testJoin"_qs), Status::passed);
    EXPECT_EQ(results.value(u"testJoin"_qs), Status::passed);
    EXPECT_EQ(results.value(u"testSplit"_qs), Status::failed);
    EXPECT_FALSE(results.contains(u"testOdd"_qs));
    EXPECT_EQ(results.value(u"both"_qs), Status::failed);
    EXPECT_TRUE(TestService::parseTestResults(QString()).isEmpty());
}

class TestServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = dir.path();
        writeFile(root + u"/Tests/AppTests/MathTests.swift"_qs, kMathTests);
        writeFile(root + u"/Tests/AppTests/Nested/DeepTests.swift"_qs,
                  "class DeepTests: XCTestCase {\nfunc testDeep() {}\n}\n");
        writeFile(root + u"/Tests/AppTests/Bad.swift"_qs,
                  "class BadTests: XCTestCase {\nfunc testBad\xff() {}\n}\n");
        writeFile(root + u"/Tests/README.md"_qs, "class Loose: XCTestCase {}\n");
        writeFile(root + u"/Tests/EmptyTests/Helpers.swift"_qs, "struct Helper {}\n");
        writeFile(root + u"/Tests/CoreTests/ParserTests.swift"_qs,
                  "class ParserTests: XCTestCase {\n  func testAdd() {}\n  func testParse() {}\n}\n");
        // A pipe named like a source must not block discovery.
        ASSERT_EQ(::mkfifo(QFile::encodeName(root + u"/Tests/CoreTests/Pipe.swift"_qs).constData(), 0600), 0);
    }

    void scan() {
        service.setDirectory(root);
        ASSERT_TRUE(waitUntil([&] { return !service.isScanning(); }));
    }

    QStringList statuses() const {
        QStringList lines;
        for (const TestTarget& target : service.targets()) {
            for (const TestClass& testClass : target.classes) {
                for (const TestMethod& method : testClass.methods) {
                    if (method.status != Status::notRun) {
                        lines.append(method.id +
                                     (method.status == Status::passed ? u" passed"_qs : u" failed"_qs));
                    }
                }
            }
        }
        return lines;
    }

    QTemporaryDir dir;
    QString root;
    TestService service;
};

TEST_F(TestServiceTest, DiscoversTargetFoldersAndTheirTopLevelSources) {
    scan();
    ASSERT_EQ(service.targets().size(), 2);
    EXPECT_EQ(service.targets()[0].name, u"AppTests"_qs);
    EXPECT_TRUE(service.targets()[0].isExpanded);
    EXPECT_EQ(describe(service.targets()[0].classes).size(), 2);
    EXPECT_FALSE(service.targets()[0].classes[0].isExpanded);
    EXPECT_EQ(service.targets()[1].name, u"CoreTests"_qs);
    EXPECT_EQ(describe(service.targets()[1].classes),
              QStringList{u"ParserTests: ParserTests.testAdd ParserTests.testParse"_qs});

    TestService nothing;
    nothing.setDirectory(dir.filePath(u"Tests/AppTests"_qs));
    ASSERT_TRUE(waitUntil([&] { return !nothing.isScanning(); }));
    EXPECT_TRUE(nothing.targets().isEmpty());
}

TEST_F(TestServiceTest, RunsApplyResultsByMethodNameAndRunAllSums) {
    FakeProgram swift(u"swift"_qs, uR"sh(while [ ! -e "$0.go" ]; do sleep 0.05; done
echo "Test Suite 'All tests' started"
echo "Test Case '-[AppTests.MathTests testAdd]' passed (0.001 seconds)."
echo "Test Case 'MathTests.testSubtract' failed (0.002 seconds)" >&2
echo "Test Case 'StringTests.testJoin' passed (0.003 seconds)"
exit 1)sh"_qs);
    const QString go = swift.path() + u".go"_qs;
    scan();
    service.runAll();
    EXPECT_TRUE(service.isRunning());
    ASSERT_TRUE(waitUntil([&] { return swift.invocations().size() == 1; }));
    EXPECT_EQ(swift.invocations()[0].arguments, QStringList{u"test"_qs});
    EXPECT_TRUE(statuses().isEmpty());
    writeFile(go, {});
    ASSERT_TRUE(waitUntil([&] { return !service.isRunning(); }));
    // testAdd of ParserTests shares the name.
    EXPECT_EQ(statuses(), (QStringList{u"MathTests.testAdd passed"_qs, u"MathTests.testSubtract failed"_qs,
                                       u"StringTests.testJoin passed"_qs, u"ParserTests.testAdd passed"_qs}));
    EXPECT_EQ(service.lastRunSummary(), u"3 passed, 1 failed"_qs);

    swift.setScriptBody(u"echo \"Test Case 'ParserTests.testAdd' failed\""_qs);
    service.runTest(service.targets()[1].classes[0].methods[0]);
    ASSERT_TRUE(waitUntil([&] { return !service.isRunning(); }));
    EXPECT_EQ(swift.invocations()[1].arguments, (QStringList{u"test"_qs, u"--filter"_qs, u"testAdd"_qs}));
    EXPECT_EQ(service.lastRunSummary(), u"3 passed, 1 failed"_qs);
    EXPECT_EQ(statuses().first(), u"MathTests.testAdd failed"_qs);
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
    EXPECT_FALSE(service.isRunning());
    EXPECT_EQ(service.lastRunSummary(), u"swift is not installed"_qs);
    service.runClass(service.targets()[0].classes[0]);
    EXPECT_FALSE(service.isRunning());
}

TEST_F(TestServiceTest, AnEmptyFolderKeepsTheTreeAndStartsNothing) {
    scan();
    service.setDirectory(QString());
    service.runAll();
    EXPECT_FALSE(service.isScanning());
    EXPECT_FALSE(service.isRunning());
    EXPECT_EQ(service.targets().size(), 2);
    EXPECT_TRUE(service.lastRunSummary().isEmpty());
}

} // namespace
} // namespace tolva
