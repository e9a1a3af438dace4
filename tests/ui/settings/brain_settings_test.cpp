// The Brain tab over the test's home: every click one rewrite of brain.json, the
// MIND.md editor, the Eyes check through a held stand-in, the daemon lines and
// the voice key against an in-memory keyring.
#include "brain/mind_storage.h"
#include "settings_fixture.h"
#include "support/event_wait.h"
#include "support/files.h"
#include "support/fixtures.h"
#include "support/immutable_folder.h"
#include "ui/kit/toggle_switch.h"
#include "ui/settings/brain_advanced_card.h"
#include "ui/settings/brain_settings_view.h"
#include "ui/settings/brain_voice_card.h"

#include <QCoroSignal>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace tolva {
namespace {

// Answers each capture check when the test calls answer(), all waiting checks at once.
class HeldScreenObservation final : public QObject, public ScreenObservationControl {
    Q_OBJECT

public:
    // The coroutine runs at once up to the co_await, so a check is counted when it is asked for
    // and not when it is answered. It reads access_ only after waking, so every check waiting at
    // that moment returns the same answer.
    QCoro::Task<ScreenCaptureAccess> checkAccess() override {
        ++checks;
        co_await qCoro(this, &HeldScreenObservation::answered);
        co_return access_;
    }
    void start() override { ++starts; }
    void stop() override { ++stops; }

    void answer(ScreenCaptureAccess access) {
        // Must be set before the signal, since the emit resumes the waiting checks and they return
        // this value.
        access_ = access;
        Q_EMIT answered();
    }

    int checks = 0;
    int starts = 0;
    int stops = 0;

Q_SIGNALS:
    void answered();

private:
    // The starting value is never returned, as a check ends only after answer() has set its own.
    ScreenCaptureAccess access_ = ScreenCaptureAccess::refused;
};

// Returns 0 when there is no such file, so the first write of a missing file also shows as a
// changed inode.
ino_t inodeOf(const QString& path) {
    struct stat info{};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

using test::readAllOrMissing;

// Sorts the keys and evens out the layout, so two JSON texts compare equal when only key order or
// spacing differs.
QByteArray jqSorted(const QByteArray& json) {
    QProcess jq;
    jq.start(QStringLiteral("jq"), {QStringLiteral("-S"), QStringLiteral(".")});
    jq.write(json);
    // jq reads to the end of its input; without closing the channel it would wait for more and
    // never finish.
    jq.closeWriteChannel();
    jq.waitForFinished(test::hangBoundMs());
    return jq.readAllStandardOutput();
}

class BrainTabTest : public ::testing::Test, protected test::SettingsFixture {
protected:
    BrainSettingsView& openBrain() {
        open(SettingsTab::brain);
        return tab<BrainSettingsView>();
    }
    QString brainJson() const { return h.home.file(QStringLiteral(".tolva/brain.json")); }
    QString globalMind() const { return h.home.file(QStringLiteral(".tolva/MIND.md")); }

    // One click and what it did to the file: rewrites counted by the inode the
    // atomic rename leaves, and store signals.
    struct Writes {
        int rewrites = 0;
        int signals = 0;
    };
    // Compares the state just before and just after one click. The inode tells whether the file
    // was replaced, not how often, so rewrites is 0 or 1, while signals is a true count that would
    // show a double save. A write in place would keep the inode and count as 0.
    Writes click(QAbstractButton& control) {
        const ino_t before = inodeOf(brainJson());
        QSignalSpy changed(&brainStore, &BrainConfigStore::changed);
        control.click();
        // Lets work that the click posted run before the file and the signals are counted.
        QCoreApplication::processEvents();
        return {inodeOf(brainJson()) != before ? 1 : 0, int(changed.size())};
    }
};

TEST_F(BrainTabTest, EveryClickOfEverySwitchAndStepperRewritesBrainJsonOnce) {
    BrainSettingsView& brain = openBrain();
    BrainVoiceCard& voice = brain.voiceCard();
    BrainAdvancedCard& advanced = brain.advancedCard();
    // Pairs a button with the value expected after one click from the default config: a switch
    // that starts on must end off, and the steppers move one step, to 6 and to 4.
    struct Control {
        const char* name;
        QAbstractButton* button;
        std::function<bool(const BrainConfig&)> holds;
    };
    const QList<Control> controls{
        {"vault", &brain.vaultRow().toggle(), [](const BrainConfig& c) { return !c.vaultEnabled; }},
        {"notices", &brain.noticesRow().toggle(),
         [](const BrainConfig& c) { return !c.learningNoticesEnabled; }},
        {"reflect up", &brain.reflectionStepper().up(),
         [](const BrainConfig& c) { return c.reflectionEveryNRuns == 6; }},
        {"lessons down", &brain.lessonStepper().down(),
         [](const BrainConfig& c) { return c.lessonInjectionCount == 4; }},
        {"tts", &voice.textToSpeech().toggle(), [](const BrainConfig& c) { return c.ttsEnabled; }},
        {"elevenlabs", &voice.preferElevenLabs().toggle(),
         [](const BrainConfig& c) { return c.useElevenLabs; }},
        {"eyes", &advanced.eyesRow().toggle(), [](const BrainConfig& c) { return c.eyesEnabled; }},
        {"conscience", &advanced.conscienceRow().toggle(),
         [](const BrainConfig& c) { return !c.conscienceEnabled; }},
        {"daemon", &advanced.daemonRow().toggle(), [](const BrainConfig& c) { return c.daemonEnabled; }},
        {"learning", &brain.learningRow().toggle(), [](const BrainConfig& c) { return !c.learningEnabled; }},
    };
    for (const Control& control : controls) {
        const Writes writes = click(*control.button);
        EXPECT_EQ(writes.rewrites, 1) << control.name;
        EXPECT_EQ(writes.signals, 1) << control.name;
        // The value is checked twice, in the store's memory and as decoded from the file, so a
        // click that reaches only one of them fails.
        EXPECT_TRUE(control.holds(brainStore.current())) << control.name;
        EXPECT_TRUE(control.holds(*decodeBrainConfigJson(readAllOrMissing(brainJson())))) << control.name;
    }
    EXPECT_EQ(jqSorted(readAllOrMissing(brainJson())),
              jqSorted(encodeBrainConfigJson(brain.model().config())));
    // Off, the loop hides what belongs to it; the stored values stay.
    EXPECT_FALSE(brain.learningDetailsShown());
    // Still the 6 from the stepper's click earlier in the table.
    EXPECT_EQ(brainStore.current().reflectionEveryNRuns, 6);
}

TEST_F(BrainTabTest, TwoClicksRewriteTwiceAndEndOnTheFirstValue) {
    BrainSettingsView& brain = openBrain();
    // The second click returns to the default value and must be written all the same; a save
    // skipped for matching the default would leave the vault off in the file.
    EXPECT_EQ(click(brain.vaultRow().toggle()).rewrites, 1);
    EXPECT_EQ(click(brain.vaultRow().toggle()).rewrites, 1);
    EXPECT_TRUE(decodeBrainConfigJson(readAllOrMissing(brainJson()))->vaultEnabled);
    EXPECT_TRUE(brain.vaultRow().toggle().isChecked());
}

TEST_F(BrainTabTest, SteppersStopAtTheirBounds) {
    struct Case {
        const char* name;
        qint64 reflection;
        qint64 lessons;
        bool up;
    };
    // The limits are 1 to 25 runs for reflection and 1 to 10 for lessons. Each case starts both
    // steppers on a limit and presses in the direction that would leave it.
    for (const Case& c : {Case{"top", 25, 10, true}, Case{"bottom", 1, 1, false}}) {
        BrainConfig config;
        config.reflectionEveryNRuns = c.reflection;
        config.lessonInjectionCount = c.lessons;
        brainStore.save(config);
        BrainSettingsView& brain = openBrain();
        for (BoundedStepper* stepper : {&brain.reflectionStepper(), &brain.lessonStepper()}) {
            QAbstractButton& button = c.up ? stepper->up() : stepper->down();
            EXPECT_FALSE(button.isEnabled()) << c.name;
            // click() on a disabled button does nothing, so no rewrite may follow.
            EXPECT_EQ(click(button).rewrites, 0) << c.name;
        }
        // The whole config is compared, so opening the tab on a limit must not adjust any other
        // value either.
        EXPECT_EQ(brainStore.current(), config) << c.name;
    }
    // The loop ended on the "bottom" case, so both values are 1 here. The wording stays plural at
    // 1.
    BrainSettingsView& brain = openBrain();
    EXPECT_EQ(brain.reflectionStepper().label().text(),
              QStringLiteral("Reflect every 1 runs (plus after failures and corrections)"));
    EXPECT_EQ(brain.lessonStepper().label().text(), QStringLiteral("Inject up to 1 lessons per run"));
}

TEST_F(BrainTabTest, AValueTheStoreChangedMeanwhileIsKeptByTheNextClick) {
    BrainConfig on;
    on.daemonEnabled = true;
    brainStore.save(on);
    BrainSettingsView& brain = openBrain();
    // The daemon turns itself off while the screen is open.
    BrainConfig selfDisabled = brainStore.current();
    // Saved straight through the store, past the tab. The open tab follows: its switch goes off
    // without a click.
    selfDisabled.daemonEnabled = false;
    brainStore.save(selfDisabled);
    EXPECT_FALSE(brain.advancedCard().daemonRow().toggle().isChecked());

    // A click on another switch must build on the store's current config. Writing back a copy from
    // when the tab was opened would turn the daemon on again.
    click(brain.vaultRow().toggle());
    const auto stored = decodeBrainConfigJson(readAllOrMissing(brainJson()));
    EXPECT_FALSE(stored->daemonEnabled);
    EXPECT_FALSE(stored->vaultEnabled);
}

TEST_F(BrainTabTest, MindEditorReadsTheGlobalFileAndSavesOnlyIt) {
    // Missing: the default text, byte for byte.
    BrainSettingsView& first = openBrain();
    QFile golden(test::fixturePath(QStringLiteral("soul-templates/mind-default.md")));
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly));
    const QByteArray defaultText = golden.readAll();
    // Pins the fixture itself, so a golden file with converted line breaks or an edited text fails
    // here and not as a mismatch in the editor.
    EXPECT_EQ(defaultText.size(), 737);
    EXPECT_EQ(first.mindEditor().text().toUtf8(), defaultText);
    // Showing the default creates no file; only a save does.
    EXPECT_FALSE(QFile::exists(globalMind()));

    // Save with a project open: the global file, never the project's.
    const QString project = h.home.file(QStringLiteral("project"));
    // The CRLF ending makes a rewrite that normalises line breaks visible, even if the words stay
    // the same.
    const QString projectMind = h.home.write(QStringLiteral("project/.tolva/MIND.md"), "project mind\r\n");
    viewModel().setWorkingDirectory(project);
    BrainSettingsView& brain = openBrain();
    // A trailing space, a CRLF and no final line break: three things that tidying would change and
    // that must reach the file as typed.
    brain.mindEditor().setText(QStringLiteral("mine \r\nno final break"));
    brain.saveMindButton().click();
    EXPECT_EQ(brain.mindStatus().text(), QStringLiteral("Saved."));
    EXPECT_EQ(readAllOrMissing(globalMind()), QByteArray("mine \r\nno final break"));
    EXPECT_EQ(readAllOrMissing(projectMind), QByteArray("project mind\r\n"));

    // Reset puts the default in the editor and writes nothing.
    brain.resetMindButton().click();
    EXPECT_EQ(brain.mindEditor().text().toUtf8(), defaultText);
    EXPECT_EQ(readAllOrMissing(globalMind()), QByteArray("mine \r\nno final break"));
}

TEST_F(BrainTabTest, AnEmptyMindFileStaysEmptyAndAFailedSaveSaysSo) {
    // An empty file is a text of its own and is not replaced by the default, which stands in only
    // for a missing file.
    h.home.write(QStringLiteral(".tolva/MIND.md"), "");
    BrainSettingsView& brain = openBrain();
    EXPECT_EQ(brain.mindEditor().text(), QString());

    // With a plain file where the folder was, MIND.md can't be created by any user. Taking away
    // write permission would not stop a test that runs as root.
    ASSERT_TRUE(QDir(h.home.file(QStringLiteral(".tolva"))).removeRecursively());
    h.home.write(QStringLiteral(".tolva"), "a plain file");
    brain.mindEditor().setText(QStringLiteral("x"));
    brain.saveMindButton().click();
    EXPECT_EQ(brain.mindStatus().text(), QStringLiteral("Save failed."));
    // The text stays in the editor after the failure, so it is not lost and can be saved again.
    EXPECT_EQ(brain.mindEditor().text(), QStringLiteral("x"));
}

TEST_F(BrainTabTest, TheVaultLineAndTheFocusLine) {
    BrainSettingsView& global = openBrain();
    // Without a vault in a project folder the line names the one under the home.
    EXPECT_EQ(global.vaultPath().text(), h.home.file(QStringLiteral(".tolva/vault")));
    EXPECT_EQ(global.focusLine().text(), QStringLiteral("Focus: warming up."));
    // Four records are enough to end the warming up. They are made with the screen open, so the
    // line has to follow them without being reopened.
    for (const char* tool : {"a", "a", "a", "a"}) {
        awareness.record(QString::fromLatin1(tool));
    }
    EXPECT_EQ(global.focusLine().text(), awareness.summary());
    EXPECT_NE(global.focusLine().text(), QStringLiteral("Focus: warming up."));

    const QString project = h.home.file(QStringLiteral("project"));
    // The project's vault exists before the folder is set and the tab is opened again, and the
    // line then names it in place of the home's.
    ASSERT_TRUE(QDir().mkpath(project + QStringLiteral("/.tolva/vault")));
    viewModel().setWorkingDirectory(project);
    EXPECT_EQ(openBrain().vaultPath().text(), project + QStringLiteral("/.tolva/vault"));
}

TEST_F(BrainTabTest, EyesChecksApplyOnlyWhileOnAndNewest) {
    struct Case {
        const char* name;
        ScreenCaptureAccess access;
        bool offBeforeAnswer;
        QString status;
        int starts;
    };
    const QList<Case> cases{
        {"granted", ScreenCaptureAccess::granted, false, BrainAdvancedCard::kEyesActiveText, 1},
        {"refused", ScreenCaptureAccess::refused, false, BrainAdvancedCard::kEyesRefusedText, 0},
        {"no display", ScreenCaptureAccess::noDisplay, false, BrainAdvancedCard::kEyesNoDisplayText, 0},
        {"answer after off", ScreenCaptureAccess::granted, true, QString(), 0},
    };
    for (const Case& c : cases) {
        // Puts the defaults back, so each case starts with eyes off whatever the previous one
        // stored.
        brainStore.save(BrainConfig{});
        HeldScreenObservation held;
        // Set before the tab is opened, because the card gets its observation control when it is
        // built.
        eyes = &held;
        BrainAdvancedCard& card = openBrain().advancedCard();
        EXPECT_TRUE(card.eyesStatus().isHidden()) << c.name;
        card.eyesRow().toggle().click();
        EXPECT_TRUE(brainStore.current().eyesEnabled) << c.name;
        // Switches off while the check is still waiting. That stops once, and the grant arriving
        // later must neither start observation nor show a status.
        if (c.offBeforeAnswer) {
            card.eyesRow().toggle().click();
            EXPECT_EQ(held.stops, 1) << c.name;
        }
        held.answer(c.access);
        QCoreApplication::processEvents();
        EXPECT_EQ(held.checks, 1) << c.name;
        EXPECT_EQ(held.starts, c.starts) << c.name;
        // A hidden status counts as empty text, so one comparison covers both what is shown and
        // that nothing is shown.
        EXPECT_EQ(card.eyesStatus().isHidden() ? QString() : card.eyesStatus().text(), c.status) << c.name;
        // The switch stays as the user left it, whatever the check said.
        EXPECT_EQ(brainStore.current().eyesEnabled, !c.offBeforeAnswer) << c.name;
        window.reset();
        eyes = nullptr;
    }
}

TEST_F(BrainTabTest, OnOffOnAnswersOnlyTheNewestCheck) {
    // On, off, on: the first and the third click each ask for a check, so two wait at the same
    // time. Counting both answers would make two starts.
    HeldScreenObservation held;
    eyes = &held;
    BrainAdvancedCard& card = openBrain().advancedCard();
    card.eyesRow().toggle().click();
    card.eyesRow().toggle().click();
    card.eyesRow().toggle().click();
    // Both checks answer at once; only the second counts.
    held.answer(ScreenCaptureAccess::granted);
    QCoreApplication::processEvents();
    EXPECT_EQ(held.checks, 2);
    EXPECT_EQ(held.starts, 1);
    EXPECT_EQ(card.eyesStatus().text(), BrainAdvancedCard::kEyesActiveText);
    // Switching off after a grant takes the status line away again.
    card.eyesRow().toggle().click();
    EXPECT_TRUE(card.eyesStatus().isHidden());
    window.reset();
}

TEST_F(BrainTabTest, ACheckAnsweredAfterTheScreenWentAwayDoesNothing) {
    HeldScreenObservation held;
    eyes = &held;
    openBrain().advancedCard().eyesRow().toggle().click();
    // The check is still suspended when its screen is destroyed. The answer wakes it, and it must
    // then neither start observation nor reach for the card that is gone.
    window.reset();
    held.answer(ScreenCaptureAccess::granted);
    QCoreApplication::processEvents();
    EXPECT_EQ(held.starts, 0);
}

TEST_F(BrainTabTest, DaemonLinesFollowTheGateAtTheMomentOfTheSwitch) {
    struct Case {
        const char* name;
        bool gate;
        QString line;
    };
    for (const Case& c : {Case{"gate on", true, BrainAdvancedCard::kDaemonActiveText},
                          Case{"gate off", false, BrainAdvancedCard::kDaemonGatedText}}) {
        BrainConfig config;
        // The conscience switch is the gate: the daemon's line is chosen from it when the daemon
        // is switched on.
        config.conscienceEnabled = c.gate;
        brainStore.save(config);
        BrainAdvancedCard& card = openBrain().advancedCard();
        EXPECT_TRUE(card.daemonStatus().isHidden()) << c.name;
        card.daemonRow().toggle().click();
        EXPECT_EQ(card.daemonStatus().text(), c.line) << c.name;
        // A closed gate changes only the line; the daemon setting is stored as on in both cases.
        EXPECT_TRUE(brainStore.current().daemonEnabled) << c.name;
        // The gate alone changes no line.
        card.conscienceRow().toggle().click();
        EXPECT_EQ(card.daemonStatus().text(), c.line) << c.name;
        // Switching off hides the line, and only the next switching on would look at the gate
        // again.
        card.daemonRow().toggle().click();
        EXPECT_TRUE(card.daemonStatus().isHidden()) << c.name;
    }
}

TEST_F(BrainTabTest, VoiceKeyFieldRules) {
    BrainConfig config;
    config.ttsEnabled = true;
    config.useElevenLabs = true;
    brainStore.save(config);
    BrainVoiceCard& voice = openBrain().voiceCard();
    // The row is shown with both voice switches on; further down it goes away when text to speech
    // alone is off.
    EXPECT_TRUE(voice.keyRowShown());
    EXPECT_TRUE(voice.keyStatus().isHidden());

    struct Case {
        const char* name;
        QString typed;
        bool enabled;
    };
    // The button and the save judge blank text differently. Spaces and tabs keep the button
    // disabled, so the click does nothing. Line breaks enable it, but the save finds nothing to
    // store, and the field, the status and the button all stay as they were.
    for (const Case& c : {Case{"spaces and tabs", QStringLiteral(" \t "), false},
                          Case{"line breaks only", QStringLiteral("\n\r\n"), true}}) {
        voice.keyField().setText(c.typed);
        EXPECT_EQ(voice.saveKeyButton().isEnabled(), c.enabled) << c.name;
        voice.saveKeyButton().click();
        EXPECT_EQ(voice.keyField().text(), c.typed) << c.name;
        EXPECT_TRUE(voice.keyStatus().isHidden()) << c.name;
        EXPECT_EQ(voice.saveKeyButton().isEnabled(), c.enabled) << c.name;
    }
    // Neither of the two blank texts made an entry in the keyring.
    EXPECT_FALSE(memoryVoiceKeychain.get(QStringLiteral("elevenlabs-api-key")));

    // Two saves without waiting between them: the second is asked for while the first may still be
    // on its way, and the later key must win.
    voice.keyField().setText(QStringLiteral(" first\n"));
    voice.saveKeyButton().click();
    voice.keyField().setText(QStringLiteral("second"));
    voice.saveKeyButton().click();
    // Written on the keychain's worker, in order.
    ASSERT_TRUE(pumpUntil([&] {
        // Both conditions are needed: the first save may already show the saved text while the
        // field still holds "second". Only an emptied field tells that the last key has been
        // stored.
        return voice.keyStatus().text() == BrainVoiceCard::kSavedText && voice.keyField().text().isEmpty();
    }));
    EXPECT_EQ(memoryVoiceKeychain.get(QStringLiteral("elevenlabs-api-key")), QStringLiteral("second"));
    EXPECT_EQ(voice.keyField().text(), QString());
    EXPECT_EQ(voice.keyStatus().text(), BrainVoiceCard::kSavedText);

    // A new screen finds the key, also with the row hidden.
    config.ttsEnabled = false;
    // Text to speech off hides the row, yet the status below must still tell that a key is stored.
    brainStore.save(config);
    BrainVoiceCard& again = openBrain().voiceCard();
    EXPECT_FALSE(again.keyRowShown());
    // The new screen's lookup of the key also ends later, through the event loop, so the status is
    // waited for.
    EXPECT_TRUE(pumpUntil([&] { return again.keyStatus().text() == BrainVoiceCard::kStoredText; }));
}

// A brain.json that does not decode and cannot be moved aside: nothing is written
// over it, and the tab says why its switches are not saved.
TEST_F(BrainTabTest, AnUnreadableBrainJsonThatCannotBeMovedAsideIsNeverOverwrittenAndTheTabSaysSo) {
    // A string where a boolean belongs makes the whole text undecodable, although daemonEnabled is
    // well formed.
    const QByteArray spoiled = R"({"conscienceEnabled":"yes","daemonEnabled":true})";
    test::writeFile(brainJson(), spoiled);
    // A store of its own, built after the spoiled file is written, so that it meets this file from
    // the start.
    BrainConfigStore store(brainJson());
    // Locks the folder, so the file in it can't be renamed. The store is built before the lock.
    const test::ImmutableFolder locked(h.home.file(QStringLiteral(".tolva")));
    if (!locked.applied()) {
        GTEST_SKIP() << "this file system has no immutable flag to keep the file from being moved";
    }
    BrainSettingsView brain(BrainSettingsServices{store, *voiceKeychain, awareness, nullptr}, QString(),
                            theme);
    // Nothing is reported for opening the tab alone; the line appears with the first change that
    // can't be saved.
    EXPECT_TRUE(brain.configProblem().isHidden());
    brain.vaultRow().toggle().click();
    QCoreApplication::processEvents();
    EXPECT_FALSE(brain.configProblem().isHidden());
    EXPECT_TRUE(brain.configProblem().text().contains(QStringLiteral("could not be moved aside")))
        << brain.configProblem().text().toStdString();
    // Compared byte for byte, so the daemonEnabled value inside is still there for someone to
    // recover by hand.
    EXPECT_EQ(readAllOrMissing(brainJson()), spoiled);
    // The change holds for this run all the same.
    EXPECT_FALSE(store.current().vaultEnabled);
}

} // namespace
} // namespace tolva

#include "brain_settings_test.moc"
