/*
 * Takes a confirmed block past a blank check, the conscience and the approval policy, in that
 * order, and runs it only when none of them refuses; a refusal ends the coroutine with ran false
 * and the reason as text. The policy is judged by a copy of the shared judge's services with the
 * approver swapped, so the shared judge keeps its own approver.
 */
#include "ui/chat/guarded_code_block_runner.h"

#include <QDir>
#include <QJsonObject>
#include <memory>
#include <utility>

namespace tolva {

namespace {

// Answers the policy's prompt with the confirmation already given and passes
// every decision on to the session's history.
class ConfirmedLineApprover final : public SystemRunApprover {
public:
    explicit ConfirmedLineApprover(std::shared_ptr<SystemRunApprover> history)
        : history_(std::move(history)) {}

    // Answers at once whatever is asked, so the judge has nobody to wait for.
    QCoro::Task<SystemRunApprovalResponse> request(QString, QString, SystemRunApprovalOffers,
                                                   CancellationToken) override {
        co_return SystemRunApprovalResponse::allowOnce;
    }

    void record(SystemRunHistoryEntry entry) override {
        // Without an approver to wrap, the decision is dropped.
        if (history_) {
            history_->record(std::move(entry));
        }
    }

private:
    std::shared_ptr<SystemRunApprover> history_;
};

} // namespace

GuardedCodeBlockRunner::GuardedCodeBlockRunner(const ProgramJudge& programs, GuardedCommandServices services,
                                               ConscienceCheck& conscience,
                                               std::function<QString()> projectFolder)
    : programs_(programs), services_(std::move(services)), conscience_(conscience),
      projectFolder_(std::move(projectFolder)) {}

QString GuardedCodeBlockRunner::workingDirectory() const {
    // A missing callback counts as no open project.
    const QString project = projectFolder_ ? projectFolder_() : QString();
    return project.isEmpty() ? QDir::homePath() : project;
}

QCoro::Task<CodeRunResult> GuardedCodeBlockRunner::run(QString code, CancellationToken cancellation) {
    if (GuardedCommandExecutor::isBlank(code)) {
        co_return CodeRunResult{.ran = false, .text = QStringLiteral("Error: missing or empty command")};
    }
    // Asked for once, before the first wait, so the line is judged and run in the same folder even
    // if the project changes meanwhile.
    const QString folder = workingDirectory();
    QCoro::Task<std::optional<QString>> judgingConscience =
        conscience_.refusal(QStringLiteral("system_run"), code, QStringList(), QStringList());
    if (std::optional<QString> refusal = co_await judgingConscience) {
        co_return CodeRunResult{.ran = false, .text = *std::move(refusal)};
    }
    const GuardedCommandExecutor lines(services_);
    const ProgramStart start = lines.start(code, folder);
    ProgramJudge::Services confirmed = programs_.services();
    // The wrapper takes the old approver before the assignment replaces it, so decisions still
    // reach its history.
    confirmed.approver = std::make_shared<ConfirmedLineApprover>(confirmed.approver);
    // One judge per line, answering with this line's confirmation.
    const ProgramJudge judge(std::move(confirmed));
    QCoro::Task<std::optional<ToolResult>> judging = judge.judge(start, cancellation);
    if (std::optional<ToolResult> refusal = co_await judging) {
        co_return CodeRunResult{.ran = false, .text = std::move(refusal->text)};
    }
    const GuardedCommandRunner runner = services_.runner->confinedTo(folder);
    // Runs the line taken from the judged start rather than the raw code, so what was approved is
    // what runs.
    QCoro::Task<QString> running =
        runner.runShellCommandWithEnvironment(GuardedCommandExecutor::judgedLine(start), folder, std::nullopt,
                                              lines.lineEnvironment(), std::move(cancellation));
    QString text = co_await running;
    // Here ran says that the line went to the runner, not that the command succeeded.
    co_return CodeRunResult{.ran = true, .text = std::move(text)};
}

} // namespace tolva
