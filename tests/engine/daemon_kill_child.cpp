// The autonomous daemon of one project in a process of its own, for a test
// that kills it at a point of a goal run: it works the project's most urgent
// pending goal once, with the application's own workspace and gated git (the
// exec-approvals policy and confinement as the home has them), and a host that
// stands for the chat: its run writes and commits three files in the daemon's
// checkout through the same git runner. Each step is printed on a line of its
// own, flushed, before it is taken ("git <arguments>", "sent", "write N",
// "commit N"), and "done" once the tick is over, so the test picks its moment
// by the event and never by time.
// Usage: tolva_daemon_kill_child PROJECT
#include "brain/autonomous_loop.h"
#include "brain/brain_config.h"
#include "core/accepted_projects.h"
#include "core/exec_approvals.h"
#include "engine/gated_git_runner.h"
#include "os/paths.h"
#include "os/user_defaults.h"
#include "tools/gate/program_judge.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDateTime>
#include <QFile>
#include <QTimer>
#include <cstdio>

namespace tolva {
namespace {

void say(const QString& event) {
    std::fputs(qPrintable(event + u'\n'), stdout);
    std::fflush(stdout);
}

// Every start is allowed by the policy; nobody is there to be asked.
class NobodyAsked final : public SystemRunApprover {
public:
    QCoro::Task<SystemRunApprovalResponse> request(QString, QString, SystemRunApprovalOffers,
                                                   CancellationToken) override {
        co_return SystemRunApprovalResponse::deny;
    }
    void record(SystemRunHistoryEntry) override {}
};

// Says each git start before it is made.
class TellingGit final : public GitCommandRunner {
public:
    explicit TellingGit(GitCommandRunner& git) : git_(git) {}
    QCoro::Task<QString> run(QStringList arguments, QString folder, CancellationToken cancellation) override {
        say(QStringLiteral("git ") + arguments.join(u' '));
        return git_.run(std::move(arguments), std::move(folder), std::move(cancellation));
    }
    QCoro::Task<std::optional<QString>> runChecked(QStringList arguments, QString folder,
                                                   CancellationToken cancellation) override {
        say(QStringLiteral("git ") + arguments.join(u' '));
        return git_.runChecked(std::move(arguments), std::move(folder), std::move(cancellation));
    }
    QCoro::Task<std::optional<QString>> runChanging(QStringList arguments, QString folder,
                                                    QStringList alsoWritable,
                                                    CancellationToken cancellation) override {
        say(QStringLiteral("git ") + arguments.join(u' '));
        return git_.runChanging(std::move(arguments), std::move(folder), std::move(alsoWritable),
                                std::move(cancellation));
    }

private:
    GitCommandRunner& git_;
};

// The chat as the daemon drives it: the run its send starts is three files
// written and committed where the conversation works.
class WorkingHost final : public DaemonHost {
public:
    WorkingHost(QString project, GitCommandRunner& git) : project_(std::move(project)), git_(git) {}

    bool isLoading() const override { return false; }
    QString workingDirectory() const override { return project_; }
    void setDaemonRunActive(bool) override {}
    std::optional<QUuid> startConversation(const QString& folder) override {
        folder_ = folder;
        return QUuid::createUuid();
    }
    void returnToProject(const QString&) override {}
    bool send(const QString&) override {
        say(QStringLiteral("sent"));
        work(this);
        return true;
    }
    void whenRunEnds(std::function<void(RunEnd)> ended) override {
        ended_ = std::move(ended);
        endIfOver();
    }
    void stopRun() override {}
    QCoro::Task<> reflect(RunOutcome, std::optional<QUuid>) override { co_return; }
    void appendActivity(const ActivityEntry&) override {}
    void notifyTaskComplete(const QUuid&, const QString&, const QString&, const QString&) override {}
    void notifyTaskFailed(const QUuid&, const QString&, const QString&) override {}

private:
    static QCoro::Task<> work(WorkingHost* self) {
        const QString stamp = QString::number(QDateTime::currentMSecsSinceEpoch());
        for (int step = 1; step <= 3; ++step) {
            const QString name = QStringLiteral("work-%1-%2.txt").arg(stamp).arg(step);
            say(QStringLiteral("write %1").arg(step));
            QFile file(self->folder_ + u'/' + name);
            if (file.open(QIODevice::WriteOnly)) {
                file.write("step\n");
            }
            file.close();
            say(QStringLiteral("commit %1").arg(step));
            QCoro::Task<std::optional<QString>> adding = self->git_.runChanging(
                {QStringLiteral("add"), QStringLiteral("--"), name}, self->folder_, {}, {});
            (void)co_await adding;
            QCoro::Task<std::optional<QString>> committing = self->git_.runChanging(
                {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), name}, self->folder_,
                {}, {});
            (void)co_await committing;
        }
        self->over_ = true;
        self->endIfOver();
    }
    void endIfOver() {
        if (over_ && ended_) {
            std::exchange(ended_, {})(RunEnd::finished);
        }
    }

    QString project_;
    GitCommandRunner& git_;
    QString folder_;
    bool over_ = false;
    std::function<void(RunEnd)> ended_;
};

QCoro::Task<> workOnce(QString project) {
    BrainConfigStore config(Paths::tolvaHome() + QStringLiteral("/brain.json"));
    BrainConfig on = config.current();
    on.daemonEnabled = true;
    on.conscienceEnabled = true;
    on.learningEnabled = false;
    config.save(on);
    UserDefaults defaults(Paths::configDirectory() + QStringLiteral("/defaults.json"));
    AcceptedProjects projects(defaults);
    projects.accept(project);
    const ProgramJudge judge({.approver = std::make_shared<NobodyAsked>(),
                              .policyPath = ExecApprovalsStorage::fileURL(),
                              .clock = Clock::system()});
    GatedGitRunner gated(judge, Clock::system());
    TellingGit git(gated);
    WorkingHost host(project, git);
    LearningStore learning;
    AutonomousLoop loop(config, learning, git, Clock::system(), projects);
    loop.setHost(&host);
    QCoro::Task<> ticking = loop.tick();
    co_await ticking;
    say(QStringLiteral("done"));
    QCoreApplication::quit();
}

} // namespace
} // namespace tolva

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fputs("usage: tolva_daemon_kill_child PROJECT\n", stderr);
        return 2;
    }
    const QString project = QString::fromLocal8Bit(argv[1]);
    QTimer::singleShot(0, [project] { tolva::workOnce(project); });
    return app.exec();
}
