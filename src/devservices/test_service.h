#pragma once

#include "devservices/test_program_runner.h"
#include "os/clock.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringView>
#include <optional>

namespace tolva {

struct TestMethod {
    enum class TestStatus { notRun, running, passed, failed, skipped };

    // "<class>.<method>".
    QString id;
    QString name;
    TestStatus status = TestStatus::notRun;
    std::optional<double> duration;
    std::optional<QString> failureMessage;

    bool operator==(const TestMethod&) const = default;
};

struct TestClass {
    QString id;
    QString name;
    QList<TestMethod> methods;
    bool isExpanded = false;

    int passCount() const;
    int failCount() const;

    bool operator==(const TestClass&) const = default;
};

struct TestTarget {
    // Which program runs the suite.
    enum class Kind { swift, pytest, ctest, npm, go, cargo };

    // The folder's name under Tests; pytest's file, CTest's build folder (both
    // relative to the project), the command of a suite run whole.
    QString id;
    QString name;
    QList<TestClass> classes;
    bool isExpanded = true;
    Kind kind = Kind::swift;
    // Where the suite runs: the project, or CTest's build folder.
    QString folder;

    bool operator==(const TestTarget&) const = default;
};

// The project's tests in one folder: a Swift package's XCTest classes under
// Tests/, pytest's test files, the tests a CMake build registered with CTest,
// and the suites of `npm test`, `go test` and `cargo test`, all found by reading
// the project's files as text (see ProjectTestSuites). Runs of their programs,
// each started through the test program runner, set the methods' statuses from
// their output. Overlapping discoveries may run; only the newest publishes. A run
// goes on when the service is destroyed; its result is dropped. Main thread only.
class TestService : public QObject {
    Q_OBJECT
public:
    using Results = QHash<QString, TestMethod::TestStatus>;

    static constexpr Clock::Duration kRunTimeout = std::chrono::minutes(30);

    // `runner` must outlive the service.
    explicit TestService(TestProgramRunner& runner = TestProgramRunner::unavailable(),
                         QObject* parent = nullptr);

    const QList<TestTarget>& targets() const { return targets_; }
    bool isRunning() const { return runsInProgress_ > 0; }
    bool isScanning() const { return isScanning_; }
    const QString& lastRunSummary() const { return lastRunSummary_; }
    const std::optional<QString>& errorMessage() const { return errorMessage_; }

    // The explorer's disclosure triangles; out-of-range indexes do nothing.
    void setTargetExpanded(int target, bool expanded);
    void setClassExpanded(int target, int testClass, bool expanded);

    void setDirectory(const QString& dir);
    void scanTests();
    void runAll();
    void runClass(const TestClass& testClass);
    void runTest(const TestMethod& method);

    // The readers, for tests: blocking, touching no state.
    static QList<TestTarget> discoverTests(const QString& dir);
    static QList<TestClass> parseSwiftTestFile(QStringView text);
    static Results parseTestResults(QStringView output);
    // "<passed> passed, <failed> failed" over every method of `targets`.
    static QString summary(const QList<TestTarget>& targets);

Q_SIGNALS:
    void stateChanged();

private:
    friend struct TestServiceTasks;

    // Runs `selector` of the target at `target` (none: the whole suite).
    void run(int target, std::optional<QString> selector, bool all);
    // The target holding the class or method of `id`; -1 for none.
    int targetOf(const QString& id) const;
    void applyResults(const Results& results);

    TestProgramRunner& runner_;
    QList<TestTarget> targets_;
    int runsInProgress_ = 0;
    bool isScanning_ = false;
    QString lastRunSummary_;
    std::optional<QString> errorMessage_;
    QString workingDirectory_;
    quint64 generation_ = 0;
};

} // namespace tolva
