/*
 * Keeps a project's tests as a tree of targets, classes and methods, runs them through a
 * TestProgramRunner and writes the outcomes read from the output back into that tree. Scans and
 * runs each start in a method of the service and continue in a coroutine of TestServiceTasks,
 * which leaves file walking and output parsing to a worker. The service may be gone when such a
 * coroutine resumes, so it is checked before its state is touched. A generation number lets the
 * newest scan win, and a counter of runs in progress decides when the total is written. Swift
 * suites are discovered and parsed here, the other kinds by ProjectTestSuites.
 */
#include "devservices/test_service.h"

#include "core/frontmatter.h"
#include "core/worker_task.h"
#include "devservices/project_test_suites.h"
#include "tools/exec/sorted_walk.h"
#include "tools/exec/text_file.h"

#include <QPointer>
#include <algorithm>

namespace tolva {

namespace {

using Status = TestMethod::TestStatus;

int countStatus(const QList<TestMethod>& methods, Status status) {
    return int(std::count_if(methods.begin(), methods.end(),
                             [status](const TestMethod& method) { return method.status == status; }));
}

// The text between the line's first two "'", if any.
std::optional<QStringView> quotedName(QStringView line) {
    const qsizetype open = line.indexOf(u'\'');
    // The search starts past the opening quote, or it would find that same quote again. A line
    // with a single quote has no name, while two adjacent quotes give an empty one, which
    // recordQuoted drops.
    const qsizetype close = open < 0 ? -1 : line.indexOf(u'\'', open + 1);
    if (close < 0) {
        return std::nullopt;
    }
    // The result is a view into the line, valid only as long as the parsed output is.
    return line.sliced(open + 1, close - open - 1);
}

// A quoted name records itself and, when it has no "[" (the "Class.method" form
// swift test prints on Linux), the part after its last ".".
void recordQuoted(TestService::Results& results, QStringView name, Status status) {
    if (name.isEmpty()) {
        return;
    }
    results.insert(name.toString(), status);
    // "CalcTests.testAdd" is recorded whole and as "testAdd", the bare name applyResults looks up
    // for Swift methods. A name ending in a dot has no such part and is recorded whole only.
    const qsizetype dot = name.lastIndexOf(u'.');
    if (!name.contains(u'[') && dot >= 0 && dot + 1 < name.size()) {
        results.insert(name.sliced(dot + 1).toString(), status);
    }
}

// The method of "[Module.Class method]", the bracket form of macOS runs.
std::optional<QString> bracketName(QStringView line) {
    const qsizetype open = line.indexOf(u'[');
    const qsizetype close = line.indexOf(u']');
    // A "]" ahead of the "[" would give the slice below a negative length.
    if (open < 0 || close < 0 || close < open) {
        return std::nullopt;
    }
    qsizetype piece = 0;
    for (QStringView word : line.sliced(open + 1, close - open - 1).tokenize(u' ', Qt::SkipEmptyParts)) {
        // In "-[AppTests.CalcTests testAdd]" the first word is the class and the second,
        // "testAdd", the method. With fewer than two words there is no result.
        if (++piece == 2) {
            return word.toString();
        }
    }
    return std::nullopt;
}

} // namespace

int TestClass::passCount() const {
    return countStatus(methods, Status::passed);
}

int TestClass::failCount() const {
    return countStatus(methods, Status::failed);
}

// The coroutines are static and take a QPointer, since a suspended one can outlive the service.
// Their other arguments are copies in the coroutine's frame, except the runner, which is held by
// reference and has to live until the run ends.
struct TestServiceTasks {
    static QCoro::Task<> discover(QPointer<TestService> self, quint64 generation, QString dir) {
        QCoro::Task<QList<TestTarget>> discovering =
            runOnWorker([dir] { return TestService::discoverTests(dir); });
        QList<TestTarget> found = co_await discovering;
        // A scan started later has raised generation_, so this older result is dropped.
        // isScanning_ then stays true until the newest scan comes back and clears it.
        if (!self || generation != self->generation_) {
            co_return;
        }
        self->targets_ = std::move(found);
        self->isScanning_ = false;
        Q_EMIT self->stateChanged();
    }

    static QCoro::Task<> run(QPointer<TestService> self, TestProgramRunner& runner, ProgramStart start,
                             TestTarget suite, bool all) {
        QCoro::Task<ToolResult> running = runner.run(
            std::move(start),
            int(std::chrono::duration_cast<std::chrono::seconds>(TestService::kRunTimeout).count()),
            CancellationToken());
        const ToolResult result = co_await running;
        // A result without an outcome counts as failed, so its text is shown as a message and not
        // parsed.
        const ToolOutcome outcome = result.outcome.value_or(ToolOutcome::failed);
        // A non-zero exit is how failing tests usually end, and a run cut off by the timeout may
        // already have reported some tests, so the output of both is parsed.
        const bool ran = outcome == ToolOutcome::succeeded || outcome == ToolOutcome::nonZeroExit ||
                         outcome == ToolOutcome::timedOut;
        TestService::Results results;
        if (ran) {
            // Kind and text are copied into the lambda, so the worker reads nothing that belongs
            // to the service.
            QCoro::Task<TestService::Results> parsing = runOnWorker([kind = suite.kind, text = result.text] {
                return kind == TestTarget::Kind::swift ? TestService::parseTestResults(text)
                                                       : ProjectTestSuites::parseResults(kind, text);
            });
            results = co_await parsing;
            // A suite run whole says only how it ended.
            if (results.isEmpty() && suite.kind != TestTarget::Kind::swift &&
                suite.kind != TestTarget::Kind::pytest && suite.kind != TestTarget::Kind::ctest) {
                results.insert(suite.id, outcome == ToolOutcome::succeeded ? Status::passed : Status::failed);
            }
        }
        // This check follows the last co_await; from here on nothing suspends, so the service
        // can't vanish between the steps below.
        if (!self) {
            co_return;
        }
        // The statuses go in before the summary, which counts them from the tree. The counter
        // drops before it is compared with zero, so of several suites started by runAll the one
        // that finishes last writes the total.
        self->applyResults(results);
        --self->runsInProgress_;
        if (!ran) {
            // Refused, denied, or its program missing: said instead of a count.
            self->lastRunSummary_ = result.text;
        } else if (all && self->runsInProgress_ == 0) {
            self->lastRunSummary_ = TestService::summary(self->targets_);
        }
        Q_EMIT self->stateChanged();
    }
};

TestService::TestService(TestProgramRunner& runner, QObject* parent) : QObject(parent), runner_(runner) {}

void TestService::setTargetExpanded(int target, bool expanded) {
    // An index that doesn't fit the current list, for instance one taken before a rescan shortened
    // it, is ignored without a signal.
    if (target >= 0 && target < targets_.size()) {
        targets_[target].isExpanded = expanded;
        Q_EMIT stateChanged();
    }
}

void TestService::setClassExpanded(int target, int testClass, bool expanded) {
    if (target >= 0 && target < targets_.size() && testClass >= 0 &&
        testClass < targets_[target].classes.size()) {
        targets_[target].classes[testClass].isExpanded = expanded;
        Q_EMIT stateChanged();
    }
}

void TestService::setDirectory(const QString& dir) {
    workingDirectory_ = dir;
    scanTests();
}

void TestService::scanTests() {
    if (workingDirectory_.isEmpty()) {
        return;
    }
    // Set and announced before the scan starts, so listeners can show it as running. Raising the
    // generation below outdates a scan still under way.
    isScanning_ = true;
    Q_EMIT stateChanged();
    TestServiceTasks::discover(this, ++generation_, workingDirectory_);
}

void TestService::runAll() {
    // One run per suite: every Swift target in one `swift test`, every pytest
    // file in one `pytest`, each build folder's CTest and each whole suite alone.
    bool swift = false;
    bool pytest = false;
    for (int target = 0; target < targets_.size(); ++target) {
        const TestTarget::Kind kind = targets_[target].kind;
        // Picks the flag for the two kinds that share one run. Targets of kinds swift, swift,
        // pytest, npm give three runs: the second swift target finds its flag set and is skipped.
        // For other kinds the reference is bound but not read.
        bool& once = kind == TestTarget::Kind::swift ? swift : pytest;
        if (kind == TestTarget::Kind::swift || kind == TestTarget::Kind::pytest) {
            if (once) {
                continue;
            }
            once = true;
        }
        run(target, std::nullopt, true);
    }
}

void TestService::runClass(const TestClass& testClass) {
    const int target = targetOf(testClass.id);
    if (target >= 0) {
        // Swift tests are picked by name, the other kinds by id. A class that a rescan has removed
        // has no target, and nothing runs.
        run(target, targets_[target].kind == TestTarget::Kind::swift ? testClass.name : testClass.id, false);
    }
}

void TestService::runTest(const TestMethod& method) {
    const int target = targetOf(method.id);
    if (target >= 0) {
        run(target, targets_[target].kind == TestTarget::Kind::swift ? method.name : method.id, false);
    }
}

// Looks through class and method ids alike and returns the first target in list order that holds
// the id, or -1.
int TestService::targetOf(const QString& id) const {
    for (int target = 0; target < targets_.size(); ++target) {
        for (const TestClass& testClass : targets_[target].classes) {
            if (testClass.id == id || std::ranges::any_of(testClass.methods, [&id](const TestMethod& method) {
                    return method.id == id;
                })) {
                return target;
            }
        }
    }
    return -1;
}

void TestService::run(int target, std::optional<QString> selector, bool all) {
    if (workingDirectory_.isEmpty() || target < 0 || target >= targets_.size()) {
        return;
    }
    const TestTarget& suite = targets_[target];
    // A suite run whole has nothing smaller to pick.
    const bool whole = suite.kind == TestTarget::Kind::npm || suite.kind == TestTarget::Kind::go ||
                       suite.kind == TestTarget::Kind::cargo;
    // For a suite run whole the selector is dropped, so asking for one of its tests runs the
    // entire suite.
    std::expected<ProgramStart, QString> start =
        ProjectTestSuites::start(suite, workingDirectory_, whole ? std::nullopt : selector);
    if (!start) {
        // Cuts the seven characters of "Error: " from the message. A start that can't be built
        // returns before the counter is raised, so it leaves no run pending.
        lastRunSummary_ = start.error().startsWith(u"Error: ") ? start.error().mid(7) : start.error();
        Q_EMIT stateChanged();
        return;
    }
    // Counted before the coroutine is called: it starts at once, and with a runner that answers
    // without suspending it reaches its decrement before the call returns.
    ++runsInProgress_;
    Q_EMIT stateChanged();
    // The suite is passed by value, because a rescan during the run replaces targets_ and would
    // leave a reference dangling.
    TestServiceTasks::run(this, runner_, *std::move(start), suite, all);
}

void TestService::applyResults(const Results& results) {
    if (results.isEmpty()) {
        return;
    }
    for (TestTarget& target : targets_) {
        // Swift's output names a method alone or with its class; the others by id.
        const bool byName = target.kind == TestTarget::Kind::swift;
        for (TestClass& testClass : target.classes) {
            for (TestMethod& method : testClass.methods) {
                // Looking up by name or id instead of position lets results land even if the tree
                // was replaced during the run. A method the output didn't mention keeps its
                // earlier status.
                if (const auto found = results.constFind(byName ? method.name : method.id);
                    found != results.cend()) {
                    method.status = *found;
                }
            }
        }
    }
}

// Counts the whole tree, not just the latest run. Methods that neither passed nor failed are left
// out: three passed, one failed and one not run give "3 passed, 1 failed".
QString TestService::summary(const QList<TestTarget>& targets) {
    int passed = 0;
    int failed = 0;
    for (const TestTarget& target : targets) {
        for (const TestClass& testClass : target.classes) {
            passed += testClass.passCount();
            failed += testClass.failCount();
        }
    }
    return QStringLiteral("%1 passed, %2 failed").arg(passed).arg(failed);
}

QList<TestTarget> TestService::discoverTests(const QString& dir) {
    const QString tests = dir + QStringLiteral("/Tests");
    QList<TestTarget> targets;
    // Target folders directly under Tests/, their sources directly inside them.
    SortedWalk::walk(tests, [&](const SortedWalk::Entry& entry) {
        const qsizetype slash = entry.relativePath.indexOf(u'/');
        // No slash means an entry directly under Tests: a folder opens a target, a loose file is
        // passed over.
        if (slash < 0) {
            if (entry.isFolder) {
                targets.append(
                    TestTarget{.id = entry.relativePath, .name = entry.relativePath, .classes = {}});
            }
            return SortedWalk::Step::descend;
        }
        // A folder inside a target, such as "AppTests/Fixtures", is not searched.
        if (entry.isFolder) {
            return SortedWalk::Step::skipContents;
        }
        // The file goes to the last target added, which relies on the walk giving a folder's
        // contents before the next folder. A file that can't be read is skipped.
        if (entry.relativePath.endsWith(QStringLiteral(".swift")) && !targets.isEmpty()) {
            if (const auto text = TextFile::read(tests + u'/' + entry.relativePath)) {
                targets.last().classes.append(parseSwiftTestFile(*text));
            }
        }
        return SortedWalk::Step::descend;
    });
    targets.removeIf([](const TestTarget& target) { return target.classes.isEmpty(); });
    for (TestTarget& target : targets) {
        // The folder is the project's own, not its Tests subfolder.
        target.folder = dir;
    }
    targets.append(ProjectTestSuites::discover(dir));
    return targets;
}

// Reads the source line by line without parsing Swift: a class line opens a class, and the test
// methods that follow belong to it until the next class line or the end of the text.
QList<TestClass> TestService::parseSwiftTestFile(QStringView text) {
    QList<TestClass> classes;
    std::optional<QString> current;
    QList<TestMethod> pending;
    const auto close = [&] {
        if (current) {
            classes.append(TestClass{.id = *current, .name = *current, .methods = std::move(pending)});
        }
        // Empties the list after the move, and also drops methods met before any class.
        pending.clear();
    };
    for (QStringView raw : text.tokenize(u'\n')) {
        const QString line = trimmedHorizontalSpace(raw);
        if (line.contains(u"class ") && line.contains(u"XCTestCase")) {
            close();
            // "final class CalcTests: XCTestCase {" is cut after "class " and again at the colon,
            // leaving "CalcTests". The 6 is the length of "class ".
            const qsizetype start = line.indexOf(u"class ") + 6;
            const qsizetype next = line.indexOf(u"class ", start);
            QStringView name = QStringView(line).sliced(start, (next < 0 ? line.size() : next) - start);
            if (const qsizetype colon = name.indexOf(u':'); colon >= 0) {
                name = name.first(colon);
            }
            current = trimmedHorizontalSpace(name);
        }
        if (line.startsWith(u"func test")) {
            // "func testAdd() throws {" becomes the name "testAdd", and within CalcTests the id
            // "CalcTests.testAdd".
            QString declaration = line;
            declaration.remove(QStringLiteral("func "));
            const qsizetype paren = declaration.indexOf(u'(');
            const QString name = trimmedHorizontalSpace(paren < 0 ? QStringView(declaration)
                                                                  : QStringView(declaration).first(paren));
            if (!name.isEmpty()) {
                pending.append(TestMethod{.id = current.value_or(QString()) + u'.' + name, .name = name});
            }
        }
    }
    close();
    return classes;
}

TestService::Results TestService::parseTestResults(QStringView output) {
    Results results;
    for (QStringView line : output.tokenize(u'\n')) {
        const std::optional<QStringView> quoted = quotedName(line);
        // A macOS line quotes "-[AppTests.CalcTests testAdd]", recorded here as it stands; its
        // bare method name comes from the bracket branch below. A Linux line quotes
        // "CalcTests.testAdd" and is fully handled here.
        if (quoted && line.contains(u"passed")) {
            recordQuoted(results, *quoted, Status::passed);
        }
        // Not an else: a quoted line with both words ends as failed, since the later insert
        // replaces the earlier. The same replacement makes the last line about a test decide.
        if (quoted && line.contains(u"failed")) {
            recordQuoted(results, *quoted, Status::failed);
        }
        if (line.contains(u"Test Case")) {
            if (const std::optional<QString> name = bracketName(line); name && !name->isEmpty()) {
                if (line.contains(u"passed")) {
                    results.insert(*name, Status::passed);
                } else if (line.contains(u"failed")) {
                    results.insert(*name, Status::failed);
                }
            }
        }
    }
    return results;
}

} // namespace tolva

#include "moc_test_service.cpp"
