#pragma once

// A chat for the daemon that the test drives, and git run for real in a
// temporary repository.

#include "brain/daemon_host.h"
#include "brain/git_command_runner.h"
#include "support/event_wait.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <optional>

namespace tolva::test {

// Runs git as a child process and waits for it; enough for a test's small repository.
class ProcessGit final : public GitCommandRunner {
public:
    QCoro::Task<QString> run(QStringList arguments, QString folder, CancellationToken) override {
        co_return exec(arguments, folder).value_or(QString());
    }
    QCoro::Task<std::optional<QString>> runChecked(QStringList arguments, QString folder,
                                                   CancellationToken) override {
        calls.append(arguments);
        if (onCall) {
            onCall(arguments);
        }
        co_return exec(arguments, folder);
    }

    static std::optional<QString> exec(const QStringList& arguments, const QString& folder) {
        QProcess git;
        git.setWorkingDirectory(folder);
        git.start(QStringLiteral("git"), arguments);
        if (!git.waitForFinished(test::hangBoundMs()) || git.exitStatus() != QProcess::NormalExit ||
            git.exitCode() != 0) {
            return std::nullopt;
        }
        return QString::fromUtf8(git.readAllStandardOutput());
    }

    QList<QStringList> calls;
    // Heard before each checked call runs.
    std::function<void(const QStringList&)> onCall;
};

// A repository on branch main with one commit, git's own configuration kept out.
class TestRepository {
public:
    TestRepository() {
        qputenv("GIT_CONFIG_GLOBAL", "/dev/null");
        qputenv("GIT_CONFIG_NOSYSTEM", "1");
        git({QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("main")});
        git({QStringLiteral("config"), QStringLiteral("user.email"), QStringLiteral("t@example.invalid")});
        git({QStringLiteral("config"), QStringLiteral("user.name"), QStringLiteral("T")});
        write(QStringLiteral("README.md"), "hello\n");
        git({QStringLiteral("add"), QStringLiteral(".")});
        git({QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("start")});
    }
    ~TestRepository() {
        qunsetenv("GIT_CONFIG_GLOBAL");
        qunsetenv("GIT_CONFIG_NOSYSTEM");
    }

    QString path() const { return dir_.path(); }
    QString git(const QStringList& arguments) const {
        const auto out = ProcessGit::exec(arguments, path());
        EXPECT_TRUE(out.has_value()) << arguments.join(u' ').toStdString();
        return out.value_or(QString()).trimmed();
    }
    void write(const QString& relative, const QByteArray& bytes) const {
        QDir().mkpath(QFileInfo(path() + u'/' + relative).absolutePath());
        QFile file(path() + u'/' + relative);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QString branch() const {
        return git({QStringLiteral("rev-parse"), QStringLiteral("--abbrev-ref"), QStringLiteral("HEAD")});
    }

private:
    QTemporaryDir dir_;
};

// The chat as the test scripts it: sends are accepted or refused, and a run
// ends when the test says (or at once, with `endAtOnce`).
class FakeDaemonHost final : public DaemonHost {
public:
    bool isLoading() const override { return loading; }
    QString workingDirectory() const override { return folder; }
    void setDaemonRunActive(bool active) override { activeChanges.append(active); }
    std::optional<QUuid> startConversation(const QString& workingDirectory) override {
        conversationFolders.append(workingDirectory);
        conversation = QUuid::createUuid();
        return conversation;
    }
    void returnToProject(const QString& project) override { returnedTo.append(project); }
    bool send(const QString& prompt) override {
        prompts.append(prompt);
        if (onSend) {
            onSend();
        }
        loading = acceptsSend;
        return acceptsSend;
    }
    void whenRunEnds(std::function<void(RunEnd)> callback) override {
        ended = std::move(callback);
        if (ended && endAtOnce) {
            endRun(*endAtOnce);
        }
    }
    void stopRun() override {
        ++stops;
        endRun(RunEnd::cancelled);
    }
    QCoro::Task<> reflect(RunOutcome outcome, std::optional<QUuid> conversationId) override {
        reflections.append({outcome, conversationId});
        co_return;
    }
    void appendActivity(const ActivityEntry& entry) override { activity.append(entry); }
    void notifyTaskComplete(const QUuid&, const QString& title, const QString& model,
                            const QString& summary) override {
        completed.append(title + u'|' + model + u'|' + summary);
    }
    void notifyTaskFailed(const QUuid&, const QString& title, const QString& message) override {
        failed.append(title + u'|' + message);
    }

    void endRun(RunEnd end) {
        loading = false;
        if (auto callback = std::exchange(ended, {})) {
            callback(end);
        }
    }

    QString folder;
    bool loading = false;
    bool acceptsSend = true;
    std::optional<RunEnd> endAtOnce = RunEnd::finished;
    std::function<void()> onSend;

    QList<bool> activeChanges;
    QStringList conversationFolders;
    QStringList returnedTo;
    std::optional<QUuid> conversation;
    QStringList prompts;
    std::function<void(RunEnd)> ended;
    int stops = 0;
    QList<std::pair<RunOutcome, std::optional<QUuid>>> reflections;
    QList<ActivityEntry> activity;
    QStringList completed;
    QStringList failed;
};

} // namespace tolva::test
