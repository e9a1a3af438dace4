/*
 * Checks what a code block offers: copying, opening as a scratch file, running in a shell, and
 * applying to a file. The fixture owns fakes for the runner, applier, opener and clock, and blocks
 * receive pointers to them. A test scripts the answers, calls an action, then compares the block's
 * state with the calls the fakes recorded. Runs are asynchronous and stay suspended until the test
 * finishes them, so a block can be inspected, stopped or destroyed in the middle of a run. Time
 * moves when a test advances the manual clock.
 */
#include "os/paths.h"
#include "ui/chat/code_block_actions.h"

#include <QClipboard>
#include <QCoroSignal>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>
#include <deque>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tolva {
namespace {

// Holds each run until the test finishes it, and sees its cancellation.
class HeldRunner final : public QObject, public CodeBlockRunner {
    Q_OBJECT
public:
    QString workingDirectory() const override { return QStringLiteral("/work/project"); }
    // The code and the token are taken by value because the coroutine outlives the call and needs
    // its own copies. Both are recorded before the first suspension, so a test sees them as soon
    // as the run has started.
    QCoro::Task<CodeRunResult> run(QString code, CancellationToken cancellation) override {
        runs.append(code);
        tokens.push_back(cancellation);
        // One signal resumes whichever runs are waiting, and they would share one result, so a
        // test must finish a run before it starts another.
        co_await qCoro(this, &HeldRunner::finished);
        co_return result;
    }
    void finish(CodeRunResult answer) {
        // The result has to be stored before the signal goes out, because the resumed run reads
        // this member.
        result = std::move(answer);
        Q_EMIT finished();
    }

    QStringList runs;
    // Kept in step with the runs: the token at an index belongs to the code at the same index. A
    // cancel made by the block later shows up in the copy held here.
    std::vector<CancellationToken> tokens;
    CodeRunResult result;

Q_SIGNALS:
    void finished();
};

// Answers apply and undo from a script, and remembers every call.
class ScriptedApplier final : public CodeBlockApplier {
public:
    std::expected<void, QString> apply(const QString& blockId, const QString& code,
                                       const QString& filePath) override {
        // The call is noted before the answer is picked, so failed attempts are listed too.
        // Filling the three places in one step keeps a percent sign in the code from being taken
        // for a placeholder.
        calls.append(QStringLiteral("apply %1 %2 %3").arg(blockId, code, filePath));
        return next(applyResults);
    }
    std::expected<void, QString> undo(const QString& blockId, const QString& filePath) override {
        calls.append(QStringLiteral("undo %1 %2").arg(blockId, filePath));
        return next(undoResults);
    }
    void reject(const QString& blockId) override { calls.append(QStringLiteral("reject ") + blockId); }

    // One answer is used up per call, from the front. A test queues just the failures it wants,
    // since an empty queue means success.
    std::deque<std::expected<void, QString>> applyResults;
    std::deque<std::expected<void, QString>> undoResults;
    QStringList calls;

private:
    static std::expected<void, QString> next(std::deque<std::expected<void, QString>>& results) {
        if (results.empty()) {
            return {};
        }
        // Copied out first, because removing the front entry destroys it.
        auto result = results.front();
        results.pop_front();
        return result;
    }
};

class RecordingOpener final : public ScratchFileOpener {
public:
    bool open(const QString& path) override {
        // The path is kept even when the answer is a refusal, so a test can check what was
        // offered.
        opened.append(path);
        return answer;
    }
    QStringList opened;
    bool answer = true;
};

class CodeBlockActionsTest : public testing::Test {
protected:
    // The pointers lead to members of the fixture, so a block must be gone before the fixture is.
    // Test bodies hold their blocks as locals, which ensures that.
    CodeBlockServices services() {
        return {
            .runner = &runner, .applier = &applier, .opener = &opener, .clock = &clock, .defaults = nullptr};
    }
    std::unique_ptr<CodeBlockActions> block(const QString& language, const QString& code,
                                            std::optional<QString> filePath = std::nullopt,
                                            std::optional<QString> blockId = std::nullopt) {
        return std::make_unique<CodeBlockActions>(language, code, std::move(filePath), std::move(blockId),
                                                  services());
    }
    // Has both a file path and a block id, which gives it the apply bar. The calls to the applier
    // carry these two values.
    std::unique_ptr<CodeBlockActions> applicable() {
        return block(QStringLiteral("swift"), QStringLiteral("let x = 1"), QStringLiteral("/p/A.swift"),
                     QStringLiteral("B1"));
    }

    HeldRunner runner;
    ScriptedApplier applier;
    RecordingOpener opener;
    ManualClock clock;
};

TEST(CodeBlockLanguage, ScratchExtensionsComeFromTheTableAndUnknownTagsGetTxt) {
    // Pairs a language tag with the extension it must give. "Markdown" gives md, so case is
    // ignored, and an empty tag falls back to txt like an unknown one.
    const std::vector<std::pair<QString, QString>> cases{
        {QString(), QStringLiteral("txt")},
        // Opened by type, a script may be run and a page renders its scripts.
        {QStringLiteral("BASH"), QStringLiteral("txt")},
        {QStringLiteral("zsh"), QStringLiteral("txt")},
        {QStringLiteral("sh"), QStringLiteral("txt")},
        {QStringLiteral("shell"), QStringLiteral("txt")},
        {QStringLiteral("HTML"), QStringLiteral("txt")},
        {QStringLiteral("svg"), QStringLiteral("txt")},
        {QStringLiteral("xml"), QStringLiteral("xml")},
        {QStringLiteral("python"), QStringLiteral("py")},
        {QStringLiteral("javascript"), QStringLiteral("js")},
        {QStringLiteral("Markdown"), QStringLiteral("md")},
        {QStringLiteral("go"), QStringLiteral("go")},
        // Model text never becomes an extension.
        {QStringLiteral("exe"), QStringLiteral("txt")},
        {QStringLiteral("desktop"), QStringLiteral("txt")},
        {QStringLiteral("../../x"), QStringLiteral("txt")},
        {QStringLiteral("sh/../../evil"), QStringLiteral("txt")},
    };
    for (const auto& [language, extension] : cases) {
        EXPECT_EQ(scratchFileExtension(language), extension) << language.toStdString();
    }
    // The file name is fixed and the tag can affect nothing but the extension, so a tag with path
    // parts still ends up in the private folder.
    EXPECT_EQ(scratchFilePath(QStringLiteral("../../x")),
              Paths::privateTemporary().value() + QStringLiteral("/tolva_snippet.txt"));
}

TEST(CodeBlockLanguage, ShellTagsInAnyCaseAndTheEmptyTagOfferRun) {
    // An empty tag counts as shell, so a block without a language offers Run as well.
    for (const char* tag : {"", "shell", "Bash", "ZSH", "sh", "fish", "terminal", "console"}) {
        EXPECT_TRUE(isShellLanguage(QString::fromLatin1(tag))) << tag;
    }
    // The tag must match as a whole: "powershell" contains "shell" and "bash2" starts with "bash",
    // yet neither is accepted.
    for (const char* tag : {"swift", "python", "powershell", "bash2"}) {
        EXPECT_FALSE(isShellLanguage(QString::fromLatin1(tag))) << tag;
    }
}

TEST_F(CodeBlockActionsTest,
       CopyPutsThePlainCodeOnTheClipboardAndTheConfirmationEndsTwoSecondsAfterTheFirstPress) {
    // Markup, indentation and a final newline are there to show that the text is neither
    // interpreted nor trimmed.
    const QString code = QStringLiteral("<b>not markup</b>\n  indented\n");
    const auto actions = block(QStringLiteral("html"), code);
    QSignalSpy changes(actions.get(), &CodeBlockActions::copiedChanged);

    actions->copyToClipboard();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), code);
    EXPECT_TRUE(actions->copied());

    // The first press is at 0 s and the second at 1 s. The confirmation ends at 2 s, counted from
    // the first press, and at 3 s, where a timer from the second press would fire, nothing
    // changes.
    clock.advance(1s);
    actions->copyToClipboard();
    clock.advance(1s);
    EXPECT_FALSE(actions->copied()) << "the first press's reset is not pushed back";
    clock.advance(1s);
    EXPECT_FALSE(actions->copied());
    // One change for the first press and one for the reset; the second press finds the
    // confirmation already showing and adds none.
    EXPECT_EQ(changes.count(), 2);
}

TEST_F(CodeBlockActionsTest, ACopyResetNeverReachesABlockThatIsGone) {
    // The block is a temporary and dies at the end of this statement, so its reset timer has to be
    // withdrawn with it.
    block(QStringLiteral("sh"), QStringLiteral("ls"))->copyToClipboard();
    EXPECT_EQ(clock.pendingTimerCount(), 0);
    // Moves past the two seconds, where a timer left behind would call into the destroyed block.
    clock.advance(3s);
}

TEST_F(CodeBlockActionsTest, OpenWritesTheScratchFileInThePrivateFolderWithTheTablesExtension) {
    const QString folder = Paths::privateTemporary().value();
    // Masks out the read bits of group and others and the execute bit of others, and expects none
    // of them to be set.
    EXPECT_EQ(QFileInfo(folder).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeOther),
              QFile::Permissions());

    // Both tags give txt, so the two blocks write to the same path and the second replaces the
    // first one's text.
    const auto first = block(QStringLiteral("Bash"), QStringLiteral("echo one"));
    const auto second = block(QStringLiteral("zsh"), QStringLiteral("echo two"));
    const auto path = first->openScratchFile();
    ASSERT_TRUE(path.has_value()) << path.error().toStdString();
    EXPECT_EQ(*path, folder + QStringLiteral("/tolva_snippet.txt"));
    ASSERT_TRUE(second->openScratchFile().has_value());

    QFile file(*path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("echo two")) << "blocks of one extension share the file";
    EXPECT_EQ(opener.opened, QStringList({*path, *path}));

    // When the opener refuses, the block reports an error, although the path had already been
    // handed over.
    opener.answer = false;
    EXPECT_FALSE(block(QStringLiteral("weird"), QStringLiteral("x"))->openScratchFile().has_value());
    EXPECT_EQ(opener.opened.last(), folder + QStringLiteral("/tolva_snippet.txt"));
}

TEST_F(CodeBlockActionsTest, ARunGoesToTheRunnerOnlyForShellBlocksAndShowsItsOutcome) {
    // Swift is not a shell language, so the request ends in the block and the runner hears
    // nothing.
    block(QStringLiteral("swift"), QStringLiteral("print(1)"))->runInTerminal();
    EXPECT_TRUE(runner.runs.isEmpty());

    const auto actions = block(QString(), QStringLiteral("ls -la"));
    EXPECT_EQ(actions->runFolder(), QStringLiteral("/work/project"));
    QSignalSpy changes(actions.get(), &CodeBlockActions::runStateChanged);
    actions->runInTerminal();
    EXPECT_TRUE(actions->isRunning());
    actions->runInTerminal();
    EXPECT_EQ(runner.runs, QStringList({QStringLiteral("ls -la")})) << "one run at a time";

    runner.finish({.ran = true, .text = QStringLiteral("a\nb\n[Exit code: 2]")});
    // The run resumes through the event loop, so the end is waited for instead of being expected
    // at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !actions->isRunning(); }, 2000));
    ASSERT_TRUE(actions->lastRun().has_value());
    // The closing note is cut off together with the newline before it, and its number becomes the
    // status: "a\nb\n[Exit code: 2]" gives the text "a\nb" and status 2.
    EXPECT_EQ(*actions->lastRun(),
              (CodeRunOutcome{
                  .kind = CodeRunOutcome::Kind::exited, .exitStatus = 2, .text = QStringLiteral("a\nb")}));
    // One change for the start and one for the end. The press that was ignored during the run adds
    // none.
    EXPECT_EQ(changes.count(), 2);
}

TEST_F(CodeBlockActionsTest, StopCancelsTheRunAndABlockThatGoesStopsItsRun) {
    const auto actions = block(QStringLiteral("bash"), QStringLiteral("sleep 100"));
    actions->runInTerminal();
    ASSERT_EQ(runner.tokens.size(), 1U);
    // Stopping cancels the token, but the outcome appears once the runner has returned.
    actions->stopRun();
    EXPECT_TRUE(runner.tokens[0].isCancelled());
    runner.finish({.ran = true, .text = QStringLiteral("\n[Exit code: 15]")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return actions->lastRun().has_value(); }, 2000));
    // The runner's text carries an ordinary exit note with 15, but the earlier stop decides the
    // kind.
    EXPECT_EQ(actions->lastRun()->kind, CodeRunOutcome::Kind::stopped);
    EXPECT_EQ(actions->lastRun()->statusText(), QStringLiteral("Stopped"));

    auto gone = block(QStringLiteral("bash"), QStringLiteral("sleep 100"));
    gone->runInTerminal();
    ASSERT_EQ(runner.tokens.size(), 2U);
    gone.reset();
    EXPECT_TRUE(runner.tokens[1].isCancelled()) << "nothing runs without a block to stop it";
    // The runner answers after its block is gone. The resumed run must not touch the destroyed
    // block, and the events processed next give any late step its chance to run.
    runner.finish({.ran = true, .text = QStringLiteral("late")});
    QCoreApplication::processEvents();
}

TEST(CodeRunOutcome, ReadsTheStatusFromTheRunnersText) {
    using Kind = CodeRunOutcome::Kind;
    // The exit note counts at the very end of the text, and a run without one is read as status 0.
    // A text such as "Error: zsh is not installed" means the start failed, and a run that was not
    // carried out is refused. Both leave the status empty, since no process ended.
    const struct {
        CodeRunResult result;
        // Passed in beside the text because the runner's answer does not say that a stop was asked
        // for. The status 15 is still kept in the outcome.
        bool stopped;
        CodeRunOutcome expected;
        const char* status;
    } cases[] = {
        {{true, QStringLiteral("hello\n")},
         false,
         {Kind::exited, 0, QStringLiteral("hello\n")},
         "Exit status 0"},
        {{true, QStringLiteral("(no output, exit code: 0)")},
         false,
         {Kind::exited, 0, QString()},
         "Exit status 0"},
        {{true, QStringLiteral("x\nSTDERR:\ny\n[Exit code: 2]")},
         false,
         {Kind::exited, 2, QStringLiteral("x\nSTDERR:\ny")},
         "Exit status 2"},
        // A line that merely prints the note mid-output keeps it.
        {{true, QStringLiteral("[Exit code: 9]\nmore")},
         false,
         {Kind::exited, 0, QStringLiteral("[Exit code: 9]\nmore")},
         "Exit status 0"},
        {{true, QStringLiteral("\n[Exit code: 15]")}, true, {Kind::stopped, 15, QString()}, "Stopped"},
        {{true, QStringLiteral("Error: zsh is not installed")},
         false,
         {Kind::failed, std::nullopt, QStringLiteral("Error: zsh is not installed")},
         "Could not start"},
        {{false, QStringLiteral("Command not allowed by exec approvals: /bin/ls.")},
         false,
         {Kind::refused, std::nullopt, QStringLiteral("Command not allowed by exec approvals: /bin/ls.")},
         "Not run"},
    };
    // The names bind by position, so they must follow the order of the struct's fields.
    for (const auto& [result, stopped, expected, status] : cases) {
        const CodeRunOutcome outcome = CodeRunOutcome::from(result, stopped);
        EXPECT_EQ(outcome, expected) << result.text.toStdString();
        EXPECT_EQ(outcome.statusText().toStdString(), status);
    }
}

TEST_F(CodeBlockActionsTest, WithoutARunnerEveryLineIsRefused) {
    CodeBlockServices standard = CodeBlockServices::standard();
    // Swapping in the manual clock keeps real time out of the test while the rest of the standard
    // services stay as they are.
    standard.clock = &clock;
    CodeBlockActions actions(QStringLiteral("bash"), QStringLiteral("ls"), std::nullopt, std::nullopt,
                             standard);
    actions.runInTerminal();
    ASSERT_TRUE(QTest::qWaitFor([&] { return actions.lastRun().has_value(); }, 2000));
    // The run still ends with an outcome, so the block shows a refusal rather than staying in the
    // running state.
    EXPECT_EQ(actions.lastRun()->kind, CodeRunOutcome::Kind::refused);
}

TEST_F(CodeBlockActionsTest, ApplyUndoAndRejectMoveTheBarAndCallTheApplier) {
    const auto actions = applicable();
    ASSERT_TRUE(actions->hasApplyBar());

    // One failure is queued, so the first apply fails and the second finds the queue empty and
    // succeeds.
    applier.applyResults.push_back(std::unexpected(QStringLiteral("Failed to write file: denied")));
    actions->applyCode();
    EXPECT_EQ(actions->barState(), CodeBlockActions::BarState::pending);
    EXPECT_EQ(actions->applyError(), QStringLiteral("Failed to write file: denied"));

    actions->applyCode();
    EXPECT_EQ(actions->barState(), CodeBlockActions::BarState::applied);
    EXPECT_EQ(actions->applyError(), std::nullopt) << "a later success clears the old text";

    applier.undoResults.push_back(std::unexpected(QStringLiteral("No undo data available for this block.")));
    actions->undoApply();
    // A failed undo leaves the bar at applied, which is what lets the next undo try again.
    EXPECT_EQ(actions->barState(), CodeBlockActions::BarState::applied);
    EXPECT_EQ(actions->applyError(), QStringLiteral("No undo data available for this block."));

    actions->undoApply();
    EXPECT_EQ(actions->barState(), CodeBlockActions::BarState::pending);
    EXPECT_EQ(actions->applyError(), std::nullopt);

    actions->rejectCode();
    EXPECT_EQ(actions->barState(), CodeBlockActions::BarState::rejected);
    actions->applyCode();
    EXPECT_EQ(actions->barState(), CodeBlockActions::BarState::rejected) << "rejected is final";

    // Three applies were asked for but two are listed: the one after the reject was stopped by the
    // block before it reached the applier. The failed attempts are listed like the successful
    // ones.
    EXPECT_EQ(applier.calls, QStringList({
                                 QStringLiteral("apply B1 let x = 1 /p/A.swift"),
                                 QStringLiteral("apply B1 let x = 1 /p/A.swift"),
                                 QStringLiteral("undo B1 /p/A.swift"),
                                 QStringLiteral("undo B1 /p/A.swift"),
                                 QStringLiteral("reject B1"),
                             }));
}

TEST_F(CodeBlockActionsTest, WithoutAnApplierApplyReportsAFailureInsteadOfAFalseSuccess) {
    CodeBlockServices standard = CodeBlockServices::standard();
    standard.clock = &clock;
    CodeBlockActions actions(QStringLiteral("swift"), QStringLiteral("x"), QStringLiteral("/p/A.swift"),
                             QStringLiteral("B1"), standard);
    actions.applyCode();
    // Staying at pending matters here, because moving to applied would claim a change to the file
    // that nothing has made.
    EXPECT_EQ(actions.barState(), CodeBlockActions::BarState::pending);
    EXPECT_TRUE(actions.applyError().has_value());
}

} // namespace
} // namespace tolva

#include "code_block_actions_test.moc"
