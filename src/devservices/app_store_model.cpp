/*
 * Runs two independent background jobs for a folder, a set of readiness checks and an `xcodebuild
 * archive`, and feeds their results back into observable state. Both public entry points bump a
 * generation counter, raise a busy flag and start a coroutine that carries its own copy of the
 * generation. After each await the coroutine compares that copy with the counter, so a superseded
 * run or a destroyed model publishes nothing. Archive output gathers in a pending buffer that a
 * zero-length timer moves into the log, and finishing a run drains the buffer before the result
 * line is added.
 */
#include "devservices/app_store_model.h"

#include "os/program_paths.h"
#include "tools/exec/child_process_streaming.h"

#include <QCoroFuture>
#include <QCoroTask>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QStringDecoder>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <memory>

namespace tolva {

namespace {

using namespace std::chrono_literals;

constexpr Clock::Duration kAppStoreGrace = 5s;

} // namespace

struct AppStoreModelTasks {
    static QCoro::Task<> checks(QPointer<AppStoreModel> self, quint64 generation, QString directory) {
        // Made before the co_await: a temporary inside it is destroyed twice by gcc 12.
        QFuture<QList<AppStoreCheck>> running = QtConcurrent::run(&AppStoreService::performChecks, directory);
        QList<AppStoreCheck> checks = co_await running;
        // A stale run leaves isRunning_ set on purpose, because the newer run clears it. With
        // calls 1 and 2 in flight, the result of 1 is dropped and the flag stays up until 2
        // arrives.
        if (!self || generation != self->checkGeneration_) {
            co_return;
        }
        self->checks_ = std::move(checks);
        Q_EMIT self->checksChanged();
        self->isRunning_ = false;
        Q_EMIT self->isRunningChanged();
    }

    // `clock` is a reference used for as long as the child runs, which can be longer than the
    // model exists, so it has to outlive the run and not just the model.
    static QCoro::Task<> archive(QPointer<AppStoreModel> self, quint64 generation, QString directory,
                                 QString scheme, Clock& clock) {
        const std::optional<QString> xcodebuild =
            ProgramPaths::shared().resolve(QStringLiteral("xcodebuild"));
        // Nothing has been awaited yet, so `self` is still alive and needs no check here. The log
        // ends up with the start line, this message and the failure line.
        if (!xcodebuild) {
            self->appendLog(QStringLiteral("xcodebuild is not installed\n"));
            self->finishArchive(false);
            co_return;
        }
        // For directory /work/Demo and scheme Demo the archive path becomes
        // /work/Demo/build/Demo.xcarchive.
        ChildCommand command{
            .program = *xcodebuild,
            .arguments = {QStringLiteral("archive"), QStringLiteral("-scheme"), scheme,
                          QStringLiteral("-archivePath"),
                          directory + QStringLiteral("/build/") + scheme + QStringLiteral(".xcarchive")},
            .workingDirectory = directory,
            .timeout = AppStoreModel::kArchiveTimeout,
            .gracePeriod = kAppStoreGrace,
            // The log has it all; the outcome needs none of it.
            .retainedUnits = 1024,
            .invalidUtf8 = InvalidUtf8::becomesReplacement,
        };
        // One decoder per stream keeps a character cut between reads whole.
        auto out = std::make_shared<QStringDecoder>(QStringDecoder::Utf8);
        auto err = std::make_shared<QStringDecoder>(QStringDecoder::Utf8);
        // A read may end inside a character: if only E2 of the bytes E2 9C 93 has arrived, the
        // decoded text is empty and no flush is queued.
        const auto piece = [self, generation](QStringDecoder& decoder, QByteArrayView bytes) {
            const QString text = decoder.decode(bytes);
            if (self && generation == self->archiveGeneration_ && !text.isEmpty()) {
                self->appendLog(text);
            }
        };
        // Each callback holds its decoder by shared pointer, so the decoding state lasts as long
        // as the callback does.
        ChildOutputPieces pieces{
            .standardOutput = [out, piece](QByteArrayView bytes) { piece(*out, bytes); },
            .standardError = [err, piece](QByteArrayView bytes) { piece(*err, bytes); },
            .started = {},
        };
        const auto outcome =
            co_await runChild(std::move(command), clock, CancellationToken(), std::move(pieces));
        if (!self || generation != self->archiveGeneration_) {
            co_return;
        }
        if (!outcome) {
            self->appendLog(outcome.error() + u'\n');
        }
        // Exit status 0 alone is not enough: a run that could not start, was ended by a signal or
        // ran out of time counts as failed.
        const bool succeeded = outcome && !outcome->signalled && !outcome->timedOut && outcome->status == 0;
        self->finishArchive(succeeded);
    }
};

AppStoreModel::AppStoreModel(Clock& clock, QObject* parent) : QObject(parent), clock_(clock) {}

void AppStoreModel::runChecks(const QString& directory) {
    if (directory.isEmpty()) {
        return;
    }
    // The number is taken before the signal below. If a slot calls runChecks again from there,
    // this outer run carries the older number and its result is dropped.
    const quint64 generation = ++checkGeneration_;
    if (!isRunning_) {
        isRunning_ = true;
        Q_EMIT isRunningChanged();
    }
    AppStoreModelTasks::checks(this, generation, directory);
}

void AppStoreModel::archive(const QString& directory, const QString& scheme) {
    if (directory.isEmpty()) {
        return;
    }
    const quint64 generation = ++archiveGeneration_;
    // Unflushed output of the previous run would otherwise land in the new log. A timer still
    // queued is harmless, since flushLog takes whatever is pending when it fires.
    pendingLog_.clear();
    archiveLog_ = kArchiveStart;
    Q_EMIT archiveLogChanged();
    if (!isArchiving_) {
        isArchiving_ = true;
        Q_EMIT isArchivingChanged();
    }
    AppStoreModelTasks::archive(this, generation, directory, scheme, clock_);
}

void AppStoreModel::appendLog(const QString& text) {
    pendingLog_ += text;
    if (!flushQueued_) {
        // Everything read before the loop turns again goes in as one block.
        flushQueued_ = true;
        // Passing `this` as the context drops the queued call if the model is destroyed first.
        QTimer::singleShot(0, this, [this] { flushLog(); });
    }
}

void AppStoreModel::flushLog() {
    flushQueued_ = false;
    if (pendingLog_.isEmpty()) {
        return;
    }
    // The buffer is emptied before the signal goes out, so text appended by a slot starts a new
    // block and is not added twice.
    archiveLog_ += std::exchange(pendingLog_, {});
    Q_EMIT archiveLogChanged();
}

// Flushes first so that the result line follows all the output. Slots on isArchivingChanged run
// before that line is in the log; it arrives with the archiveLogChanged that follows.
void AppStoreModel::finishArchive(bool succeeded) {
    flushLog();
    isArchiving_ = false;
    Q_EMIT isArchivingChanged();
    archiveLog_ += u'\n' + (succeeded ? kSucceeded : kFailed) + u'\n';
    Q_EMIT archiveLogChanged();
}

QString AppStoreModel::defaultScheme(const QString& directory) {
    // Cleaning the path drops a trailing slash, after which fileName would be empty: /work/Demo/
    // gives Demo. The root folder still gives an empty name.
    return QFileInfo(QDir::cleanPath(directory)).fileName();
}

QString AppStoreModel::rawValue(AppStoreCheck::CheckCategory category) {
    using Category = AppStoreCheck::CheckCategory;
    switch (category) {
    case Category::icons:
        return QStringLiteral("Icons");
    case Category::privacy:
        return QStringLiteral("Privacy");
    case Category::entitlements:
        return QStringLiteral("Entitlements");
    case Category::infoPlist:
        return QStringLiteral("Info.plist");
    case Category::deployment:
        return QStringLiteral("Deployment");
    case Category::localization:
        return QStringLiteral("Localization");
    }
    return {};
}

QList<AppStoreCheck::CheckCategory> AppStoreModel::allCategories() {
    using Category = AppStoreCheck::CheckCategory;
    // The order here is the order callers receive. A new category has to be added by hand, as
    // nothing ties this list to the enum.
    return {Category::icons,     Category::privacy,    Category::entitlements,
            Category::infoPlist, Category::deployment, Category::localization};
}

} // namespace tolva

#include "moc_app_store_model.cpp"
