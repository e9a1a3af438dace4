/*
 * Checks the transcription tool by having espeak-ng speak a phrase and comparing the tool's answer
 * with that of the recognizer program on the same recording. The argument errors are checked
 * separately, with files that hold no speech.
 */
#include "platform/speech_transcribe_tool.h"
#include "support/event_wait.h"
#include "support/qt_printers.h"

#include <QCoroTask>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tolva {
namespace {

// A program that is not installed fails the wait, so its name is printed there. The failures are
// not fatal, and the caller still gets whatever was written.
QString run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForFinished(test::hangBoundMs())) << program.toStdString();
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Blocks until the coroutine ends, so the local executor and context outlive it.
QString transcribe(const QJsonObject& arguments, const QString& folder) {
    SpeechTranscribeExecutor executor;
    ToolContext context;
    context.workingDirectory = folder;
    return QCoro::waitFor(executor.execute(arguments, context));
}

TEST(SpeechTranscribeToolTest, TranscribesSpokenWordsAsTheRecognizerProgramDoes) {
    QTemporaryDir folder;
    const QString spoken = folder.filePath(QStringLiteral("spoken.wav"));
    const QString sixteen = folder.filePath(QStringLiteral("sixteen.wav"));
    run(QStringLiteral("espeak-ng"),
        {QStringLiteral("-w"), spoken, QStringLiteral("--"), QStringLiteral("hello world")});
    // Both sides get this one converted file, so a difference cannot come from resampling.
    run(QStringLiteral("sox"), {spoken, QStringLiteral("-r"), QStringLiteral("16000"), QStringLiteral("-c"),
                                QStringLiteral("1"), QStringLiteral("-b"), QStringLiteral("16"), sixteen});
    const QString expected =
        run(QStringLiteral("pocketsphinx_continuous"),
            {QStringLiteral("-infile"), sixteen, QStringLiteral("-logfn"), QStringLiteral("/dev/null")})
            .split(u'\n', Qt::SkipEmptyParts)
            .join(u' ')
            .simplified();
    // Without this, two empty transcripts would count as agreement.
    EXPECT_FALSE(expected.isEmpty());
    EXPECT_EQ(transcribe({{"path", "sixteen.wav"}}, folder.path()).simplified(), expected);
}

TEST(SpeechTranscribeToolTest, ArgumentProblemsAreAnsweredBeforeAnyRecognition) {
    QTemporaryDir folder;
    const QString audio = folder.filePath(QStringLiteral("a.wav"));
    // An empty file is enough: it has to exist so that the "de-DE" case gets past the file check
    // and reaches the locale check.
    QFile(audio).open(QIODevice::WriteOnly);
    EXPECT_EQ(transcribe({}, folder.path()), "Error: missing path");
    EXPECT_EQ(transcribe({{"path", "gone.wav"}}, folder.path()),
              "Error: file not found at '" + folder.filePath(QStringLiteral("gone.wav")) + "'");
    EXPECT_EQ(transcribe({{"path", "a.wav"}, {"language", "de-DE"}}, folder.path()),
              "Error: Speech recognizer not available for locale 'de-DE'");
}

} // namespace
} // namespace tolva
