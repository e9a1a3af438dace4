#include "devservices/test_service.h"

#include "core/frontmatter.h"
#include "core/worker_task.h"
#include "os/program_paths.h"
#include "tools/exec/child_process.h"
#include "tools/exec/sorted_walk.h"
#include "tools/exec/text_file.h"

#include <QPointer>
#include <algorithm>

namespace tolva {

namespace {

using Status = TestMethod::TestStatus;

constexpr Clock::Duration kTestRunGrace = std::chrono::seconds(5);

int countStatus(const QList<TestMethod>& methods, Status status) {
    return int(std::count_if(methods.begin(), methods.end(),
                             [status](const TestMethod& method) { return method.status == status; }));
}

// The text between the line's first two "'", if any.
std::optional<QStringView> quotedName(QStringView line) {
    const qsizetype open = line.indexOf(u'\'');
    const qsizetype close = open < 0 ? -1 : line.indexOf(u'\'', open + 1);
    if (close < 0) {
        return std::nullopt;
    }
    return line.sliced(open + 1, close - open - 1);
}

// A quoted name records itself and, when it has no "[" (the "Class.method" form
// swift test prints on Linux), the part after its last ".".
void recordQuoted(TestService::Results& results, QStringView name, Status status) {
    if (name.isEmpty()) {
        return;
    }
    results.insert(name.toString(), status);
    const qsizetype dot = name.lastIndexOf(u'.');
    if (!name.contains(u'[') && dot >= 0 && dot + 1 < name.size()) {
        results.insert(name.sliced(dot + 1).toString(), status);
    }
}

// The method of "[Module.Class method]", the bracket form of macOS runs.
std::optional<QString> bracketName(QStringView line) {
    const qsizetype open = line.indexOf(u'[');
    const qsizetype close = line.indexOf(u']');
    if (open < 0 || close < 0 || close < open) {
        return std::nullopt;
    }
    qsizetype piece = 0;
    for (QStringView word : line.sliced(open + 1, close - open - 1).tokenize(u' ', Qt::SkipEmptyParts)) {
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

struct TestServiceTasks {
    static QCoro::Task<> discover(QPointer<TestService> self, quint64 generation, QString dir) {
        // Named: g++ 12 destroys temporaries of a co_await expression twice.
        QCoro::Task<QList<TestTarget>> discovering =
            runOnWorker([dir] { return TestService::discoverTests(dir); });
        QList<TestTarget> found = co_await discovering;
        if (!self || generation != self->generation_) {
            co_return;
        }
        self->targets_ = std::move(found);
        self->isScanning_ = false;
        Q_EMIT self->stateChanged();
    }

    static QCoro::Task<> run(QPointer<TestService> self, QString swift, std::optional<QString> filter,
                             bool all, QString dir, Clock& clock) {
        ChildCommand command{.program = std::move(swift),
                             .arguments = {QStringLiteral("test")},
                             .workingDirectory = std::move(dir),
                             .timeout = TestService::kRunTimeout,
                             .gracePeriod = kTestRunGrace};
        if (filter) {
            command.arguments << QStringLiteral("--filter") << *filter;
        }
        QCoro::Task<std::expected<ChildOutcome, QString>> running =
            runChild(std::move(command), clock, CancellationToken());
        const auto outcome = co_await running;
        QString output;
        if (outcome) {
            // Each stream on its own: one that is not UTF-8 counts as empty.
            output = outcome->standardOutput.head() + outcome->standardError.head();
        }
        QCoro::Task<TestService::Results> parsing =
            runOnWorker([output] { return TestService::parseTestResults(output); });
        TestService::Results results = co_await parsing;
        if (!self) {
            co_return;
        }
        self->applyResults(results);
        --self->runsInProgress_;
        if (all) {
            self->lastRunSummary_ = TestService::summary(self->targets_);
        }
        Q_EMIT self->stateChanged();
    }
};

TestService::TestService(Clock& clock, QObject* parent) : QObject(parent), clock_(clock) {}

void TestService::setTargetExpanded(int target, bool expanded) {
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
    isScanning_ = true;
    Q_EMIT stateChanged();
    TestServiceTasks::discover(this, ++generation_, workingDirectory_);
}

void TestService::runAll() {
    run(std::nullopt, true);
}

void TestService::runClass(const TestClass& testClass) {
    run(testClass.name, false);
}

void TestService::runTest(const TestMethod& method) {
    run(method.name, false);
}

void TestService::run(std::optional<QString> filter, bool all) {
    if (workingDirectory_.isEmpty()) {
        return;
    }
    const std::optional<QString> swift = ProgramPaths::shared().resolve(QStringLiteral("swift"));
    if (!swift) {
        lastRunSummary_ = kNoSwiftSummary;
        Q_EMIT stateChanged();
        return;
    }
    ++runsInProgress_;
    Q_EMIT stateChanged();
    TestServiceTasks::run(this, *swift, std::move(filter), all, workingDirectory_, clock_);
}

void TestService::applyResults(const Results& results) {
    if (results.isEmpty()) {
        return;
    }
    for (TestTarget& target : targets_) {
        for (TestClass& testClass : target.classes) {
            for (TestMethod& method : testClass.methods) {
                if (const auto found = results.constFind(method.name); found != results.cend()) {
                    method.status = *found;
                }
            }
        }
    }
}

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
        if (slash < 0) {
            if (entry.isFolder) {
                targets.append(
                    TestTarget{.id = entry.relativePath, .name = entry.relativePath, .classes = {}});
            }
            return SortedWalk::Step::descend;
        }
        if (entry.isFolder) {
            return SortedWalk::Step::skipContents;
        }
        if (entry.relativePath.endsWith(QStringLiteral(".swift")) && !targets.isEmpty()) {
            if (const auto text = TextFile::read(tests + u'/' + entry.relativePath)) {
                targets.last().classes.append(parseSwiftTestFile(*text));
            }
        }
        return SortedWalk::Step::descend;
    });
    targets.removeIf([](const TestTarget& target) { return target.classes.isEmpty(); });
    return targets;
}

QList<TestClass> TestService::parseSwiftTestFile(QStringView text) {
    QList<TestClass> classes;
    std::optional<QString> current;
    QList<TestMethod> pending;
    const auto close = [&] {
        if (current) {
            classes.append(TestClass{.id = *current, .name = *current, .methods = std::move(pending)});
        }
        pending.clear();
    };
    for (QStringView raw : text.tokenize(u'\n')) {
        const QString line = trimmedHorizontalSpace(raw);
        if (line.contains(u"class ") && line.contains(u"XCTestCase")) {
            close();
            const qsizetype start = line.indexOf(u"class ") + 6;
            const qsizetype next = line.indexOf(u"class ", start);
            QStringView name = QStringView(line).sliced(start, (next < 0 ? line.size() : next) - start);
            if (const qsizetype colon = name.indexOf(u':'); colon >= 0) {
                name = name.first(colon);
            }
            current = trimmedHorizontalSpace(name);
        }
        if (line.startsWith(u"func test")) {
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
        if (quoted && line.contains(u"passed")) {
            recordQuoted(results, *quoted, Status::passed);
        }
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
