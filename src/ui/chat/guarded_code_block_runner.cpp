#include "ui/chat/guarded_code_block_runner.h"

#include <QDir>
#include <QJsonObject>

#include <memory>
#include <utility>

namespace tolva {

namespace {

// Answers the policy's prompt with the confirmation already given, passes every
// decision on to the session's history and remembers whether the line ran.
class ConfirmedLineApprover final : public SystemRunApprover {
public:
    explicit ConfirmedLineApprover(std::shared_ptr<SystemRunApprover> history) : history_(std::move(history)) {}

    QCoro::Task<SystemRunApprovalResponse> request(QString, QString, bool, CancellationToken) override {
        co_return SystemRunApprovalResponse::allowOnce;
    }

    void record(SystemRunHistoryEntry entry) override {
        allowed_ = entry.allowed;
        if (history_) {
            history_->record(std::move(entry));
        }
    }

    bool allowed() const { return allowed_; }

private:
    std::shared_ptr<SystemRunApprover> history_;
    bool allowed_ = false;
};

} // namespace

GuardedCodeBlockRunner::GuardedCodeBlockRunner(GuardedCommandServices services, std::function<QString()> projectFolder)
    : services_(std::move(services)), projectFolder_(std::move(projectFolder)) {}

QString GuardedCodeBlockRunner::workingDirectory() const {
    const QString project = projectFolder_ ? projectFolder_() : QString();
    return project.isEmpty() ? QDir::homePath() : project;
}

QCoro::Task<CodeRunResult> GuardedCodeBlockRunner::run(QString code, CancellationToken cancellation) {
    const QString folder = workingDirectory();
    const auto approver = std::make_shared<ConfirmedLineApprover>(services_.approver);
    GuardedCommandServices services = services_;
    services.approver = approver;
    // One executor per line, so that each knows whether its own line ran.
    GuardedCommandExecutor executor(std::move(services));
    const QJsonObject arguments{{QStringLiteral("command"), code}, {QStringLiteral("cwd"), folder}};
    QCoro::Task<QString> running =
        executor.execute(arguments, ToolContext{.workingDirectory = folder, .cancellation = std::move(cancellation)});
    QString text = co_await running;
    co_return CodeRunResult{.ran = approver->allowed(), .text = std::move(text)};
}

} // namespace tolva
