/*
 * Drives the gate that stands between the composer and the view model's send, using scripted
 * answers and a manual clock. A send first asks for the mode in a conversation not yet recorded as
 * prompted, then in spec mode asks for context, and only then adds the user message. The gate
 * keeps its open and prompted flags in an object supplied by its owner, which the tests read and
 * also set by hand. Undoing a send and switching conversations are checked against the same setup.
 */
#include "engine/agent_scenario.h"
#include "support/qt_printers.h"
#include "ui/chat/send_gate.h"
#include "ui/kit/theme_manager.h"

#include <QAbstractButton>
#include <QSet>
#include <QTest>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using namespace std::chrono_literals;
using test::SseScript;

// The window's gate flags as the main window keeps them.
class GateFlags final : public SendGateState {
public:
    // Plain storage behind the interface. The fields are public so that a test can both observe
    // what the gate wrote and prepare a state directly.
    bool showModeSelectModal() const override { return card; }
    void setShowModeSelectModal(bool show) override { card = show; }
    bool showSpecQuestionsModal() const override { return specBar; }
    void setShowSpecQuestionsModal(bool show) override { specBar = show; }
    bool isModePrompted(const QUuid& id) const override { return prompted.contains(id); }
    void noteModePrompted(const QUuid& id) override { prompted.insert(id); }
    void showModeToast(AgentMode mode) override { toasts.append(mode); }

    bool card = false;
    bool specBar = false;
    QSet<QUuid> prompted;
    QList<AgentMode> toasts;
};

// Declares the flags before the gate, which works on them, so the gate is destroyed first.
class SendGateTest : public test::AgentScenario {
protected:
    void SetUp() override {
        // The scenario must be set up and started before the gate is made, because the gate takes
        // the view model.
        AgentScenario::SetUp();
        start();
        gate = std::make_unique<SendGate>(vm(), flags);
    }
    void TearDown() override {
        // Runs are finished while the gate, the flags and the scenario still exist; only then does
        // the base class tear down.
        EXPECT_TRUE(finishRuns());
        AgentScenario::TearDown();
    }

    // The composer's send with `text` in it.
    void press(const QString& text) {
        // Replaces whatever the composer held. Tests that want to resend text left over from a
        // cancelled send call gatedSend() directly instead.
        vm().setUserInput(text);
        gate->gatedSend();
    }
    QStringList userTexts() const {
        QStringList texts;
        for (const Message& message : messages()) {
            if (message.role == Message::Role::user) {
                texts.append(message.content);
            }
        }
        return texts;
    }
    QUuid conversationId() { return vm().currentConversation()->id; }

    GateFlags flags;
    std::unique_ptr<SendGate> gate;
};

TEST_F(SendGateTest, TheFirstSendAsksForTheModeAndThePickSendsTheWaitingText) {
    // One scripted answer for each of the two sends that get through the gate. The first press
    // uses up neither, as it only opens the card.
    script(SseScript::answer(QStringLiteral("One.")));
    script(SseScript::answer(QStringLiteral("Two.")));

    press(QStringLiteral("Hello"));
    EXPECT_TRUE(flags.card);
    EXPECT_TRUE(userTexts().isEmpty());
    EXPECT_EQ(vm().userInput(), QStringLiteral("Hello"));

    // Confirming does four things at once: it closes the card, records the conversation as
    // prompted, stores the mode in the defaults and sends the text that was waiting in the
    // composer.
    gate->confirmMode(AgentMode::plan);
    EXPECT_FALSE(flags.card);
    EXPECT_TRUE(flags.prompted.contains(conversationId()));
    EXPECT_EQ(vm().agentMode(), AgentMode::plan);
    EXPECT_EQ(h.defaults.string(ChatViewModel::kAgentModeKey), QStringLiteral("plan"));
    EXPECT_EQ(userTexts(), QStringList{QStringLiteral("Hello")});
    // The first run has to end before the next press, so that the second send meets an idle chat.
    ASSERT_TRUE(finishRuns());

    press(QStringLiteral("Again"));
    EXPECT_FALSE(flags.card);
    EXPECT_EQ(userTexts(), (QStringList{QStringLiteral("Hello"), QStringLiteral("Again")}));
}

TEST_F(SendGateTest, CancellingTheCardKeepsTheTextAndTheNextSendAsksAgain) {
    script(SseScript::answer(QStringLiteral("Done.")));
    vm().setAgentMode(AgentMode::fullStack);

    press(QStringLiteral("Build it"));
    // Cancelling does not record the conversation as prompted, which is why the following send
    // opens the card again.
    gate->cancelModeCard();
    EXPECT_FALSE(flags.card);
    EXPECT_TRUE(flags.prompted.isEmpty());
    EXPECT_EQ(vm().userInput(), QStringLiteral("Build it"));

    gate->gatedSend();
    EXPECT_TRUE(flags.card);
    // A send while the card is open takes the mode in force, as picking it would.
    gate->gatedSend();
    EXPECT_FALSE(flags.card);
    EXPECT_EQ(vm().agentMode(), AgentMode::fullStack);
    EXPECT_TRUE(flags.prompted.contains(conversationId()));
    EXPECT_EQ(userTexts(), QStringList{QStringLiteral("Build it")});
}

TEST_F(SendGateTest, SpecModeOpensTheContextBarBeforeEverySend) {
    script(SseScript::answer(QStringLiteral("First.")));
    script(SseScript::answer(QStringLiteral("Second.")));

    press(QStringLiteral("Make a CLI"));
    // In spec mode the pick does not send yet: the card gives way to the context bar and the text
    // is held as the spec message.
    gate->confirmMode(AgentMode::spec);
    EXPECT_FALSE(flags.card);
    EXPECT_TRUE(flags.specBar);
    EXPECT_TRUE(userTexts().isEmpty());
    EXPECT_EQ(gate->specUserMessage(), QStringLiteral("Make a CLI"));

    gate->skipSpecContext();
    EXPECT_FALSE(flags.specBar);
    EXPECT_EQ(userTexts(), QStringList{QStringLiteral("Make a CLI")});
    ASSERT_TRUE(finishRuns());

    // The conversation holds a user message now; spec mode still asks.
    press(QStringLiteral("And tests"));
    EXPECT_FALSE(flags.card);
    EXPECT_TRUE(flags.specBar);
    // Cancelling the bar sends nothing and leaves the text in the composer, so the send can simply
    // be repeated, as happens below.
    gate->cancelSpecContext();
    EXPECT_FALSE(flags.specBar);
    EXPECT_EQ(vm().userInput(), QStringLiteral("And tests"));
    EXPECT_EQ(userTexts().size(), 1);

    gate->gatedSend();
    // An empty context sends the text alone, just like skipping.
    gate->continueWithSpecContext(QString());
    EXPECT_EQ(userTexts(), (QStringList{QStringLiteral("Make a CLI"), QStringLiteral("And tests")}));
}

TEST_F(SendGateTest, ContinuingAppendsTheTrimmedContextAfterTheMarker) {
    struct Case {
        QString input;
        QString context;
        // As stored: the view model trims what it sends.
        QString sent;
    };
    // The input loses its outer blanks, then come an empty line, the marker and the trimmed
    // context on the next line. Line breaks inside the context stay, as between the platform and
    // the libraries line.
    const Case cases[] = {
        {QStringLiteral("  Build a timer \n"), QStringLiteral("  Platform: iOS\nLibraries/Patterns: MVVM\n"),
         QStringLiteral("Build a timer\n\n[Spec context]\nPlatform: iOS\nLibraries/Patterns: MVVM")},
        // Nothing to add: no marker.
        {QStringLiteral("  Just this  "), QStringLiteral(" \t\n "), QStringLiteral("Just this")},
    };
    gate->confirmMode(AgentMode::spec); // prompted; nothing to send yet
    // Cleared by hand so that the assertion inside the loop can be met only by the press itself.
    flags.specBar = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.toStdString());
        script(SseScript::answer(QStringLiteral("Ok.")));
        press(c.input);
        ASSERT_TRUE(flags.specBar);
        gate->continueWithSpecContext(c.context);
        ASSERT_FALSE(userTexts().isEmpty());
        EXPECT_EQ(userTexts().last(), c.sent);
        EXPECT_FALSE(flags.specBar);
        ASSERT_TRUE(finishRuns());
    }
}

TEST_F(SendGateTest, ShiftTabCyclesTheModesWithAToast) {
    vm().setAgentMode(AgentMode::spec);
    // Opened by hand to see whether cycling would close it.
    flags.card = true;
    // The order is plan, full stack, spec and round again, so three steps starting from spec end
    // at spec, with one toast for each step.
    gate->cycleAgentMode();
    EXPECT_EQ(vm().agentMode(), AgentMode::plan);
    gate->cycleAgentMode();
    gate->cycleAgentMode();
    EXPECT_EQ(vm().agentMode(), AgentMode::spec);
    EXPECT_EQ(flags.toasts, (QList<AgentMode>{AgentMode::plan, AgentMode::fullStack, AgentMode::spec}));
    // Cycling is no choice on the card: the conversation is not recorded and the card stays.
    EXPECT_TRUE(flags.card);
    EXPECT_TRUE(flags.prompted.isEmpty());
}

TEST_F(SendGateTest, StopWithoutARunStillLeavesTheChatIdle) {
    // The flags are set without any run behind them. Stopping has to clear them itself instead of
    // relying on a run to end and do so.
    vm().setIsLoading(true);
    vm().setIsPaused(true);
    gate->stop();
    EXPECT_FALSE(vm().isLoading());
    EXPECT_FALSE(vm().isPaused());
}

TEST_F(SendGateTest, SwitchingConversationsClosesTheCardAndTheBarWithoutSending) {
    press(QStringLiteral("Hello"));
    ASSERT_TRUE(flags.card);
    // Set by hand so that both are open at once, as the steps of a send open them one after the
    // other.
    flags.specBar = true;
    // The switch is made on the view model and not through the gate, so the gate has to notice the
    // change by itself.
    vm().createNewConversation();
    EXPECT_FALSE(flags.card);
    EXPECT_FALSE(flags.specBar);
    EXPECT_TRUE(chatRequests().isEmpty());
}

TEST_F(SendGateTest, TheUndoBarStandsFiveSecondsAndUndoAfterTheAnswerChangesNothing) {
    ThemeManager theme(h.defaults);
    QWidget host;
    // The bar is a stack object with a parent. Being declared after the host, it is destroyed
    // first and detaches itself, so the host does not try to delete it.
    UndoSendBar bar(vm(), *gate, theme, &host);
    // A child widget counts as visible only when its parents are shown, so without this the later
    // visibility checks could not succeed.
    host.show();
    EXPECT_FALSE(bar.isVisible());

    script(SseScript::answer(QStringLiteral("The answer.")));
    // Confirming up front, while the composer is empty, records the conversation, so the send
    // below goes through without the card.
    gate->confirmMode(AgentMode::plan);
    vm().setUserInput(QStringLiteral("Question"));
    gate->gatedSend();
    EXPECT_TRUE(bar.isVisible());
    ASSERT_TRUE(finishRuns());
    ASSERT_EQ(messages().last().role, Message::Role::assistant);

    // The answer is now the last message, so the undo finds nothing it may take back: the count
    // stays the same and the bar remains until its time is up.
    const qsizetype before = messages().size();
    QTest::mouseClick(bar.undoButton(), Qt::LeftButton);
    EXPECT_EQ(messages().size(), before);
    EXPECT_TRUE(bar.isVisible());

    // Steps to one millisecond before the end and then onto it: the bar still stands just short of
    // the window and is gone once the full window has passed.
    h.clock.advance(ChatViewModel::kUndoSendWindow - 1ms);
    EXPECT_TRUE(bar.isVisible());
    h.clock.advance(1ms);
    EXPECT_FALSE(bar.isVisible());
}

TEST_F(SendGateTest, UndoWhileTheMessageIsLastTakesItBack) {
    ThemeManager theme(h.defaults);
    QWidget host;
    UndoSendBar bar(vm(), *gate, theme, &host);
    host.show();
    // The answer never comes, so the user's message stays last.
    script(SseScript::answer(QStringLiteral("Late.")).stalledAfter(0));
    gate->confirmMode(AgentMode::plan);
    press(QStringLiteral("Oops"));
    ASSERT_EQ(userTexts(), QStringList{QStringLiteral("Oops")});

    QTest::mouseClick(bar.undoButton(), Qt::LeftButton);
    EXPECT_TRUE(userTexts().isEmpty());
    // The bar goes away at once after a successful undo; the clock has not been advanced.
    EXPECT_FALSE(bar.isVisible());
}

} // namespace
} // namespace tolva
