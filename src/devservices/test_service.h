#pragma once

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
    // The folder's name under Tests.
    QString id;
    QString name;
    QList<TestClass> classes;
    bool isExpanded = true;

    bool operator==(const TestTarget&) const = default;
};

// The XCTest tests of the Swift package in one folder, found by reading the
// sources under Tests/ as text, and runs of `swift test` whose output lines set
// the methods' statuses. Overlapping discoveries may run; only the newest
// publishes. A run goes on when the service is destroyed; its result is dropped.
// Main thread only.
class TestService : public QObject {
    Q_OBJECT
public:
    using Results = QHash<QString, TestMethod::TestStatus>;

    inline static const QString kNoSwiftSummary = QStringLiteral("swift is not installed");
    static constexpr Clock::Duration kRunTimeout = std::chrono::minutes(30);

    explicit TestService(Clock& clock = Clock::system(), QObject* parent = nullptr);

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

    void run(std::optional<QString> filter, bool all);
    void applyResults(const Results& results);

    Clock& clock_;
    QList<TestTarget> targets_;
    int runsInProgress_ = 0;
    bool isScanning_ = false;
    QString lastRunSummary_;
    std::optional<QString> errorMessage_;
    QString workingDirectory_;
    quint64 generation_ = 0;
};

} // namespace tolva
