#include "platform/speech_transcribe_tool.h"

#include "core/worker_task.h"
#include "os/program_paths.h"
#include "platform/dictation_recognizer.h"
#include "tools/exec/handed_place.h"
#include "tools/exec/judged_places.h"
#include "tools/exec/tool_arguments.h"
#include "tools/exec/tool_child.h"
#include "tools/exec/tool_paths.h"

#include <QFileInfo>
#include <QProcess>
#include <QPromise>
#include <fcntl.h>
#include <memory>

namespace tolva {

namespace {

// The one recognizer there is: US English.
bool isUsEnglish(const QString& locale) {
    return QString(locale).replace(u'_', u'-').compare(QStringLiteral("en-US"), Qt::CaseInsensitive) == 0;
}

// Settles once: the first of the recognizer's answer and the time limit wins.
struct Transcription {
    QPromise<QString> promise;
    bool settled = false;

    void settle(const QString& answer) {
        if (settled) {
            return;
        }
        settled = true;
        promise.addResult(answer);
        promise.finish();
    }
};

} // namespace

QCoro::Task<QString> SpeechTranscribeExecutor::execute(QJsonObject arguments, ToolContext context) {
    const ToolArguments read(arguments);
    const std::optional<QString> path = read.text(u"path");
    if (!path) {
        co_return QStringLiteral("Error: missing path");
    }
    const QString resolved = ToolPaths::resolvePath(*path, context.workingDirectory);
    // The converter reads the file that was judged, handed to it by its
    // descriptor, whatever the path leads to by now.
    std::expected<HandedPlace, QString> audio = HandedPlace::find(context, resolved);
    if (!audio || audio->isFolder()) {
        co_return QStringLiteral("Error: file not found at '%1'").arg(resolved);
    }
    const QString locale = read.text(u"language").value_or(QStringLiteral("en-US"));
    if (!isUsEnglish(locale)) {
        co_return QStringLiteral("Error: Speech recognizer not available for locale '%1'").arg(locale);
    }
    if (!DictationRecognizer::isInstalled()) {
        co_return QStringLiteral(
            "Error: Speech recognizer not available. Check internet and privacy settings.");
    }
    const std::optional<QString> sox = ProgramPaths::shared().resolve(QStringLiteral("sox"));
    if (!sox) {
        co_return QStringLiteral("Error: sox is not installed");
    }

    auto transcription = std::make_shared<Transcription>();
    transcription->promise.start();
    QFuture<QString> answer = transcription->promise.future();
    const std::unique_ptr<ClockTimer> limit = clock_.schedule(timeLimit_, [transcription] {
        transcription->settle(QStringLiteral("Error: Transcription failed: timed out"));
    });

    // The file as the recognizer takes it: raw 16 kHz mono signed 16-bit samples.
    QProcess convert;
    convert.setProgram(*sox);
    // A tool's child, so none of the application's secrets (ToolChild).
    convert.setProcessEnvironment(ToolChild::environment());
    // The name the file is read by has no extension: its type is the one the
    // path's extension names, as sox would have taken it.
    QStringList input{QStringLiteral("-q")};
    if (const QString type = QFileInfo(resolved).suffix().toLower(); !type.isEmpty()) {
        input << QStringLiteral("-t") << type;
    }
    convert.setArguments(
        input + QStringList{audio->name(), QStringLiteral("-t"), QStringLiteral("raw"), QStringLiteral("-r"),
                            QStringLiteral("16000"), QStringLiteral("-c"), QStringLiteral("1"),
                            QStringLiteral("-b"), QStringLiteral("16"), QStringLiteral("-e"),
                            QStringLiteral("signed-integer"), QStringLiteral("-L"), QStringLiteral("-")});
    convert.setChildProcessModifier([descriptor = audio->descriptor()] { ::fcntl(descriptor, F_SETFD, 0); });
    DictationRecognizer recognizer;
    QObject::connect(&recognizer, &DictationRecognizer::finished, &recognizer,
                     [transcription](const QString& text) { transcription->settle(text); });
    QObject::connect(&recognizer, &DictationRecognizer::failed, &recognizer,
                     [transcription](const QString& message) {
                         transcription->settle(QStringLiteral("Error: Transcription failed: ") + message);
                     });
    QObject::connect(
        &convert, &QProcess::finished, &recognizer,
        [transcription, &convert, &recognizer](int exitCode, QProcess::ExitStatus status) {
            if (status != QProcess::NormalExit || exitCode != 0) {
                const QString why = QString::fromLocal8Bit(convert.readAllStandardError()).trimmed();
                transcription->settle(QStringLiteral("Error: Transcription failed: ") +
                                      (why.isEmpty() ? QStringLiteral("the audio could not be read") : why));
                return;
            }
            recognizer.begin();
            recognizer.feed(convert.readAllStandardOutput());
            recognizer.end();
        });
    QObject::connect(
        &convert, &QProcess::errorOccurred, &recognizer, [transcription](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart) {
                transcription->settle(QStringLiteral("Error: Transcription failed: sox did not start"));
            }
        });
    convert.start();
    QCoro::Task<QString> settled = awaitFuture(answer);
    QString text = co_await settled;
    // A conversion still running when the time ran out ends with the call.
    QObject::disconnect(&convert, nullptr, &recognizer, nullptr);
    if (convert.state() != QProcess::NotRunning) {
        convert.kill();
        convert.waitForFinished(5000);
    }
    co_return text;
}

} // namespace tolva
