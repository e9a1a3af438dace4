/*
 * Runs git clone as a child process and turns its course into state and signals. clone() checks
 * the input, marks the model busy and starts the coroutine runClone(), which awaits the child and
 * hands its outcome to a callback that settles the flags. Meanwhile git's error stream is appended
 * to the output piece by piece. The run number and isCloning_ together decide whether an outcome
 * still counts.
 */
#include "ui/onboarding/welcome_clone_model.h"

#include "os/tolva_logger.h"
#include "tools/exec/child_process_streaming.h"
#include "ui/onboarding/git_command.h"
#include "ui/onboarding/welcome_project_defaults.h"

#include <QCoroTask>
#include <QFileInfo>
#include <QPointer>

namespace tolva {

namespace {

// Takes its arguments by value because the coroutine outlives the call that starts it; the clock
// is a reference and has to outlive the run. The model may be destroyed during the await, and
// finish captures it as a raw pointer, so the check on model must come before finish is called.
QCoro::Task<> runClone(QPointer<WelcomeCloneModel> model, quint64 run, ChildCommand command, Clock& clock,
                       CancellationToken cancellation, StandardErrorPieces pieces, QString destination,
                       std::function<void(const QString&)> onSuccess,
                       std::function<void(quint64, const std::expected<ChildOutcome, QString>&,
                                          const QString&, const std::function<void(const QString&)>&)>
                           finish) {
    const auto outcome =
        co_await runChild(std::move(command), clock, std::move(cancellation), std::move(pieces));
    if (!model) {
        co_return;
    }
    finish(run, outcome, destination, onSuccess);
}

} // namespace

WelcomeCloneModel::WelcomeCloneModel(Clock& clock, Clock::Duration timeout, QObject* parent)
    : QObject(parent), clock_(clock), timeout_(timeout) {}

WelcomeCloneModel::~WelcomeCloneModel() {
    // Cancels the token directly: cancel() would also append text and emit signals from an object
    // being destroyed.
    running_.cancel();
}

QString WelcomeCloneModel::repoName(const QString& address) {
    // Skipping empty parts lets "team/app.git/" still give "app"; a last piece of just ".git" is
    // cut to nothing and falls back to "repository".
    const QStringList pieces = address.trimmed().split(u'/', Qt::SkipEmptyParts);
    if (pieces.isEmpty()) {
        return QStringLiteral("repository");
    }
    QString name = pieces.last();
    if (name.endsWith(QStringLiteral(".git"))) {
        name.chop(4);
    }
    return name.isEmpty() ? QStringLiteral("repository") : name;
}

void WelcomeCloneModel::refuse(const QString& message) {
    output_ = message;
    failed_ = true;
    Q_EMIT changed();
}

void WelcomeCloneModel::clone(const QString& repoURL, const QString& into,
                              std::function<void(const QString&)> onSuccess) {
    const QString address = repoURL.trimmed();
    if (address.isEmpty() || isCloning_) {
        return;
    }
    // git would read it as one of its options, whatever "--" says about the rest.
    if (address.startsWith(u'-')) {
        refuse(QStringLiteral("The repository URL can't begin with \"-\"."));
        return;
    }
    const QString destination = WelcomeProjectDefaults::appendingComponent(into, repoName(address));
    const QFileInfo existing(destination);
    // exists() follows links and is false for a dangling one, so links are tested separately.
    if (existing.exists() || existing.isSymLink()) {
        refuse(destination + QStringLiteral(" already exists \u2014 pick a different destination."));
        return;
    }
    auto command = gitCommand(
        {QStringLiteral("clone"), QStringLiteral("--progress"), QStringLiteral("--"), address, destination},
        timeout_);
    isCloning_ = true;
    failed_ = false;
    output_.clear();
    Q_EMIT changed();
    if (!command) {
        output_ = QStringLiteral("Error: git is not installed.");
        failed_ = true;
        isCloning_ = false;
        Q_EMIT changed();
        return;
    }
    const QPointer<WelcomeCloneModel> self(this);
    StandardErrorPieces pieces = [self](const QString& text) {
        // Text that arrives once the model is gone or no clone is running is dropped.
        if (self && self->isCloning_) {
            self->append(withoutCredentials(text));
        }
    };
    running_ = CancellationToken();
    // If run 1 is cancelled and run 2 starts before the outcome of 1 arrives, isCloning_ is true
    // again; only 1 != 2 shows that the outcome is stale.
    const quint64 run = ++run_;
    runClone(self, run, std::move(*command), clock_, running_, std::move(pieces), destination,
             std::move(onSuccess),
             [this](quint64 finished, const std::expected<ChildOutcome, QString>& outcome,
                    const QString& folder, const std::function<void(const QString&)>& succeeded) {
                 // A run that was cancelled, or replaced by a newer one, is over already.
                 if (finished != run_ || !isCloning_) {
                     return;
                 }
                 if (!outcome) {
                     append(QStringLiteral("Error: ") + outcome.error());
                     failed_ = true;
                     isCloning_ = false;
                     Q_EMIT changed();
                     return;
                 }
                 if (outcome->timedOut) {
                     append(kTimedOutLine);
                     // cancel() sets the flags and emits changed(), but returns early unless
                     // isCloning_ is still true, so it must not be cleared before this.
                     cancel();
                     return;
                 }
                 isCloning_ = false;
                 // No line is added here: what git wrote to its error stream is already in the
                 // output.
                 if (outcome->status != 0 || outcome->signalled) {
                     failed_ = true;
                     Q_EMIT changed();
                     return;
                 }
                 Q_EMIT changed();
                 if (succeeded) {
                     // Comes last, with isCloning_ already false, so the callback may start
                     // another clone; no member is touched after it.
                     succeeded(folder);
                 }
             });
}

void WelcomeCloneModel::cancel() {
    if (!isCloning_) {
        return;
    }
    // Cleared before the token is cancelled, so the outcome that the cancelled run still delivers
    // is ignored and can't change the state again.
    isCloning_ = false;
    failed_ = true;
    append(kCancelledLine);
    running_.cancel();
    Q_EMIT changed();
}

void WelcomeCloneModel::append(const QString& text) {
    output_ += text;
    // Signals the new text only; callers that change the flags emit changed() themselves.
    Q_EMIT outputAppended(text);
}

} // namespace tolva

#include "moc_welcome_clone_model.cpp"
