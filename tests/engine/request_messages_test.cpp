/*
 * Tests how a conversation becomes the list of messages that one request sends. The steps are
 * tested one by one, from the token estimate and the cutting of long results to the system
 * message, the budget, the dropping of old messages and the pairing of calls with results; the
 * last test goes through the view model. Lists are often compared as short lines made by describe.
 * The budgets and expected counts lean on the token estimate, so a change to the estimate moves
 * numbers all through these tests.
 */
#include "chat_view_model_harness.h"
#include "core/conversation_tool_calls.h"
#include "engine/request_messages.h"
#include "support/qt_printers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using namespace RequestMessages;
using Role = Message::Role;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::StartsWith;

// The same instant is handed to the functions under test, so the time on messages they create can
// be checked.
const Date kNow = Date::fromReferenceSeconds(787654400.5);

Message message(Role role, const QString& content) {
    return Message::make(role, content, std::nullopt, std::nullopt, kNow);
}

// A message of `characters` letters "x".
Message sized(Role role, qsizetype characters) {
    return message(role, QString(characters, u'x'));
}

Message calling(const QStringList& callIds, const QString& content = {}) {
    QList<ToolCall> calls;
    for (const QString& id : callIds) {
        calls.append(ToolCall{id, QStringLiteral("read_file"), QStringLiteral("{}")});
    }
    return Message::make(Role::assistant, content, std::nullopt, calls, kNow);
}

Message result(const QString& callId, const QString& content) {
    return Message::make(Role::tool, content, callId, std::nullopt, kNow);
}

// "role(call id)[calls]:content", long contents by their length.
std::string describe(const Message& m) {
    // Contents of up to 40 characters are shown whole, longer ones as their length in UTF-16
    // units. The id and the calls appear only where the message has them.
    QString text = rawValue(m.role);
    if (m.toolCallId) {
        text += u'(' + *m.toolCallId + u')';
    }
    if (m.toolCalls) {
        QStringList ids;
        for (const ToolCall& call : *m.toolCalls) {
            ids.append(call.id);
        }
        text += u'[' + ids.join(u',') + u']';
    }
    text += u':' + (m.content.size() > 40 ? QStringLiteral("<%1 chars>").arg(m.content.size()) : m.content);
    return text.toStdString();
}

std::vector<std::string> describe(const QList<Message>& messages) {
    std::vector<std::string> out;
    for (const Message& m : messages) {
        out.push_back(describe(m));
    }
    return out;
}

// The note is longer than 40 characters, so describe shows its length. That length is worked out
// here from the full wording with the number filled in, so a new wording must be entered here too.
std::string note(int omitted) {
    return "system:<" +
           std::to_string(
               QStringLiteral("[Context note: %1 earlier messages were omitted to fit context window. The "
                              "most recent messages are preserved.]")
                   .arg(omitted)
                   .size()) +
           " chars>";
}

// A request for a calm user with no particular intent.
RequestInput plain(const QString& prompt, std::optional<QList<Message>> history, qint64 budget) {
    // With these values no note joins the prompt, and an empty prompt then gives no system message
    // at all.
    return RequestInput{prompt, AppleIntelligence::UserIntent::general, false, std::move(history), budget,
                        kNow};
}

qint64 estimate(const QList<Message>& messages) {
    qint64 total = 0;
    for (const Message& m : messages) {
        total += estimateMessageTokens(m);
    }
    return total;
}

// ---- the size estimate and the head-and-tail cut ----

TEST(RequestMessagesEstimate, CountsCharactersAndToolCalls) {
    // Each thumb is one character to a reader but four UTF-16 units: two code points, each a
    // surrogate pair.
    const QString thumbs = QString(QStringLiteral("👍🏽")).repeated(8);
    struct Case {
        const char* label;
        Message message;
        qint64 tokens;
    };
    // The values fit a quarter of the characters, rounded down and at least 1, plus 4: 0 and 7
    // characters give 1 + 4 = 5, 8 give 2 + 4 = 6 and 400 give 104. The call adds 27 to the 5 of
    // an empty message.
    const Case cases[] = {
        {"empty", message(Role::user, {}), 5},
        {"7 characters", sized(Role::user, 7), 5},
        {"8 characters", sized(Role::user, 8), 6},
        {"400 characters", sized(Role::assistant, 400), 104},
        // Eight user-perceived characters, thirty-two UTF-16 units.
        {"emoji with skin tones", message(Role::user, thumbs), 6},
        {"one call",
         Message::make(
             Role::assistant, {}, std::nullopt,
             QList<ToolCall>{{QStringLiteral("c1"), QStringLiteral("read_file"), QString(30, u'a')}}, kNow),
         32},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(estimateMessageTokens(c.message), c.tokens) << c.label;
    }
}

TEST(RequestMessagesCut, KeepsHeadAndTailWithTheNumberLeftOut) {
    const QString long8001 = QString(6000, u'h') + u'm' + QString(2000, u't');
    const QString thumbs = QString(QStringLiteral("👍🏽")).repeated(9);
    struct Case {
        QString text;
        qsizetype maxChars;
        QString expected;
    };
    // Three quarters of the limit go to the head and one quarter to the tail: 12000 keeps 9000 and
    // 3000. The marker comes on top, so 8001 characters with a limit of 8000 come out as 8000 + 34
    // = 8034. A text of exactly the limit is returned unchanged.
    const Case cases[] = {
        {QString(8000, u'a'), 8000, QString(8000, u'a')},
        {long8001, 8000,
         QString(6000, u'h') + QStringLiteral("\n\n[... 1 characters omitted ...]\n\n") +
             QString(2000, u't')},
        {QString(12500, u'b'), 12000,
         QString(9000, u'b') + QStringLiteral("\n\n[... 500 characters omitted ...]\n\n") +
             QString(3000, u'b')},
        // Characters are cut whole: 9 of them with a limit of 8 keep 6 and 2.
        {thumbs, 8,
         QString(QStringLiteral("👍🏽")).repeated(6) +
             QStringLiteral("\n\n[... 1 characters omitted ...]\n\n") +
             QString(QStringLiteral("👍🏽")).repeated(2)},
        {QString(QStringLiteral("👍🏽")).repeated(8), 8, QString(QStringLiteral("👍🏽")).repeated(8)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ConversationToolCalls::truncateToolResult(c.text, c.maxChars), c.expected)
            << c.text.size() << " / " << c.maxChars;
    }
}

// ---- the system message and its notes ----

TEST(RequestMessagesBuild, StartsWithThePromptAndTheNotesOnTheUsersLatestMessage) {
    using Intent = AppleIntelligence::UserIntent;
    const QString frustration = QStringLiteral(
        "[User appears frustrated — be empathetic, acknowledge the difficulty, and focus on solutions.]");
    struct Case {
        QString prompt;
        Intent intent;
        bool frustrated;
        std::optional<QString> expected;
    };
    // General intent adds no note. A blank line goes before the notes even when the prompt is
    // empty, and a single line break separates one note from the next. With neither prompt nor
    // note there is no system message.
    const Case cases[] = {
        {QString(), Intent::general, false, std::nullopt},
        {QString(), Intent::general, true, QStringLiteral("\n\n") + frustration},
        {QStringLiteral("P"), Intent::general, false, QStringLiteral("P")},
        {QStringLiteral("P"), Intent::test, false, QStringLiteral("P\n\n[User intent: Test]")},
        {QStringLiteral("P"), Intent::debug, true,
         QStringLiteral("P\n\n[User intent: Debug]\n") + frustration},
    };
    for (const Case& c : cases) {
        const QList<Message> request =
            buildRequest({c.prompt, c.intent, c.frustrated, std::nullopt, 100000, kNow});
        if (!c.expected) {
            EXPECT_THAT(request, IsEmpty());
            continue;
        }
        ASSERT_EQ(request.size(), 1);
        EXPECT_EQ(request[0].role, Role::system);
        EXPECT_EQ(request[0].content, *c.expected);
        EXPECT_EQ(request[0].timestamp, kNow);
        EXPECT_FALSE(request[0].toolCallId || request[0].toolCalls || request[0].parentMessageId);
    }
}

// ---- the budget ----

TEST(RequestMessagesBudget, IsTheWindowLessTheOutputAndAReserve) {
    EnhancedAIModel model;
    model.contextWindow = 200000;
    model.maxOutput = 64000;
    // The reserve is 2000: 200000 - 64000 - 2000 = 134000.
    EXPECT_EQ(historyBudget(model), 134000);
    model.contextWindow = 8192;
    model.maxOutput = 8192;
    // The budget is not raised to 0 here; the floor comes in when the request is built.
    EXPECT_EQ(historyBudget(model), -2000);
}

TEST(RequestMessagesBudget, AHistoryThatFitsExactlyGoesOutUnchanged) {
    QList<Message> history;
    for (int i = 0; i < 12; ++i) {
        history.append(sized(i % 2 ? Role::assistant : Role::user, 400));
    }
    // 12 x 104 = 1248, and the system message adds 5, so 1253 is the smallest budget that holds
    // everything.
    ASSERT_EQ(estimate(history), 1248);

    // The system message, of 5 tokens, shares the budget.
    const QList<Message> fits = buildRequest(plain(QStringLiteral("P"), history, 1253));
    ASSERT_EQ(fits.size(), 13);
    EXPECT_EQ(fits.mid(1), history);

    // One token less and the oldest message goes whole. What is left is the system message, the
    // note and the eleven newest messages.
    const QList<Message> over = buildRequest(plain(QStringLiteral("P"), history, 1252));
    EXPECT_EQ(describe(over.mid(1, 1)), std::vector{note(1)});
    EXPECT_EQ(over.mid(2), history.mid(1));
}

TEST(RequestMessagesBudget, CountsToolCallArgumentsAgainstTheBudget) {
    // The contents are small, but the call carries a whole file.
    const Message write = Message::make(
        Role::assistant, QStringLiteral("Writing."), std::nullopt,
        QList<ToolCall>{{QStringLiteral("c1"), QStringLiteral("write_file"),
                         QStringLiteral("{\"content\":\"") + QString(40000, u'x') + u'"' + u'}'}},
        kNow);
    const QList<Message> history{message(Role::user, QStringLiteral("write it")), write,
                                 result(QStringLiteral("c1"), QStringLiteral("ok")),
                                 message(Role::user, QStringLiteral("now test it"))};
    // The 40000 letters in the argument overrun the budget of 5000 although "Writing." is short.
    // The small result goes with its call, and so does the older request, which makes three
    // omitted.
    const QList<Message> request = buildRequest(plain(QString(), history, 5000));
    EXPECT_THAT(describe(request), ElementsAre(note(3), "user:now test it"));
}

TEST(RequestMessagesBudget, NeverLeavesTheHistoryLessThanTheFloor) {
    // A model whose output limit fills its window leaves no budget at all.
    EnhancedAIModel model;
    model.contextWindow = 8192;
    model.maxOutput = 8192;
    QList<Message> history;
    for (int i = 0; i < 20; ++i) {
        history.append(sized(i % 2 ? Role::assistant : Role::user, 400));
    }
    const QList<Message> request = buildRequest(plain(QStringLiteral("P"), history, historyBudget(model)));
    // 104 tokens each: nine fit under the floor of 1000.
    ASSERT_EQ(request.size(), 11);
    // 9 x 104 = 936 fits and 10 x 104 = 1040 does not, so 11 of the 20 are left out. The size of
    // 11 above is another sum: system message, note and nine kept messages.
    EXPECT_EQ(describe(request[1]), note(11));
    EXPECT_EQ(request.mid(2), history.mid(11));
}

// ---- dropping old messages ----

TEST(RequestMessagesTruncate, DropsTheOldestWholeAndStopsAtTheFirstThatDoesNotFit) {
    // From the newest back the costs are 5, 104, 2254 and 104. 5 + 104 = 109 fits into 1500, but
    // adding 2254 does not, and the walk ends there.
    const QList<Message> history{sized(Role::user, 400), sized(Role::user, 9000), sized(Role::assistant, 400),
                                 message(Role::user, QStringLiteral("newest"))};
    // The 9000-character message is dropped whole, never shortened, and the
    // smaller one before it goes with it although it would fit.
    EXPECT_THAT(describe(truncateMessages(history, 1500, kNow)),
                ElementsAre(note(2), "assistant:<400 chars>", "user:newest"));
}

TEST(RequestMessagesTruncate, CutsOnlyToolMessagesOverTheLimit) {
    const QString longResult = QString(6000, u'h') + u'm' + QString(2000, u't');
    const Message exact = result(QStringLiteral("c2"), QString(8000, u'e'));
    // The limit for a tool result is 8000 characters: the first has 8001 and is cut, the second
    // has exactly 8000 and stays. The user message of 9000 is dropped, not cut.
    const QList<Message> history{
        sized(Role::user, 9000), calling({QStringLiteral("c1"), QStringLiteral("c2")}),
        result(QStringLiteral("c1"), longResult), exact, message(Role::user, QStringLiteral("go"))};

    const QList<Message> kept = truncateMessages(history, 5000, kNow);
    EXPECT_THAT(describe(kept), ElementsAre(note(1), "assistant[c1,c2]:", "tool(c1):<8034 chars>",
                                            "tool(c2):<8000 chars>", "user:go"));
    EXPECT_EQ(kept[2].content, ConversationToolCalls::truncateToolResult(longResult, 8000));
    // A shortened result is a new message with its own id and the given time, while one within the
    // limit equals the stored message.
    EXPECT_NE(kept[2].id, history[2].id);
    EXPECT_EQ(kept[2].timestamp, kNow);
    EXPECT_EQ(kept[3], exact);
}

TEST(RequestMessagesTruncate, KeepsAnAssistantMessageTogetherWithItsToolResults) {
    // The 4000 letters alone make the assistant message cost more than 1000. A call and its
    // results are kept or dropped as one, and the older "read it" goes too.
    const QList<Message> history{
        message(Role::user, QStringLiteral("read it")), calling({QStringLiteral("c1")}, QString(4000, u'a')),
        result(QStringLiteral("c1"), QStringLiteral("ok")), message(Role::assistant, QStringLiteral("done")),
        message(Role::user, QStringLiteral("next"))};
    // The small result would fit on its own; without its call it must not be sent.
    EXPECT_THAT(describe(truncateMessages(history, 1000, kNow)),
                ElementsAre(note(3), "assistant:done", "user:next"));
}

TEST(RequestMessagesTruncate, AlwaysKeepsTheNewestUserMessage) {
    struct Case {
        const char* label;
        QList<Message> history;
        std::vector<std::string> expected;
    };
    // The first message costs 2254 against a target of 1000 and is still kept whole. In the second
    // case the kept question is older than the dropped answer; the note stands in front of both
    // kept messages, not at the gap, and counts only the answer.
    const Case cases[] = {
        {"larger than the whole budget",
         {message(Role::user, QStringLiteral("old")), message(Role::assistant, QStringLiteral("answer")),
          sized(Role::user, 9000)},
         {note(2), "user:<9000 chars>"}},
        {"with newer messages that fit and a gap before them",
         {message(Role::user, QStringLiteral("question")), sized(Role::assistant, 9000),
          message(Role::assistant, QStringLiteral("latest"))},
         {note(1), "user:question", "assistant:latest"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(describe(truncateMessages(c.history, 1000, kNow)), c.expected) << c.label;
    }
}

// Dropped, the run's latest calls would leave the question unanswered, and the
// model would ask for the same calls again, round after round.
TEST(RequestMessagesTruncate, KeepsTheRunsLatestCallsWithTheirResultsCutToFit) {
    // Makes one round: an assistant message with the calls, then one result for each. A result
    // begins with h and ends with t, so that the checks can see both ends survive the cut.
    const auto turn = [](int calls, qsizetype resultChars) {
        QStringList ids;
        QList<Message> messages;
        for (int i = 0; i < calls; ++i) {
            ids.append(QStringLiteral("c%1").arg(i));
        }
        messages.append(calling(ids));
        for (const QString& id : ids) {
            messages.append(result(id, u'h' + QString(resultChars, u'r') + u't'));
        }
        return messages;
    };
    struct Case {
        const char* label;
        int calls;
        qsizetype resultChars;
        bool fits;
    };
    // Results of 7002 and 3002 characters are under the usual limit of 8000, so it is the budget
    // that shortens them: one costs 1754, ten cost 7540, against 1000. With 200 calls, results at
    // the smallest estimate of 5 tokens would already take 1000 before the question is counted.
    const Case cases[] = {
        {"one result larger than the whole budget", 1, 7000, true},
        {"many results, each under the usual cut", 10, 3000, true},
        {"more calls than the budget holds at the least a result keeps", 200, 3000, false},
    };
    for (const Case& c : cases) {
        const QList<Message> latest = turn(c.calls, c.resultChars);
        const QList<Message> history = QList<Message>{message(Role::user, QStringLiteral("old")),
                                                      message(Role::user, QStringLiteral("question"))} +
                                       turn(2, 10) + latest;
        // Four messages go: "old" and the earlier round of one assistant message and two results.
        // The note and the question come first, so the latest round starts at kept[2].
        const QList<Message> kept = truncateMessages(history, 1000, kNow);
        ASSERT_EQ(kept.size(), 2 + latest.size()) << c.label;
        EXPECT_EQ(describe(kept.first()), note(4)) << c.label << ": the earlier messages and round go";
        EXPECT_EQ(describe(kept[1]), "user:question") << c.label;
        qint64 tokens = 0;
        for (qsizetype i = 0; i < latest.size(); ++i) {
            const Message& sent = kept[2 + i];
            tokens += estimateMessageTokens(sent);
            EXPECT_EQ(sent.toolCallId, latest[i].toolCallId) << c.label;
            if (sent.role == Role::tool) {
                EXPECT_TRUE(sent.content.startsWith(u"hr") && sent.content.endsWith(u"rt")) << c.label;
                EXPECT_TRUE(sent.content.contains(u"characters omitted")) << c.label;
                EXPECT_GE(sent.content.size(), kLeastToolResultChars) << c.label;
            }
        }
        // The sum covers the question and the latest round, not the note. The last case must go
        // over 1000, because each result keeps its least length even then.
        EXPECT_EQ(tokens + estimateMessageTokens(kept[1]) <= 1000, c.fits) << c.label << ": " << tokens;
    }
}

TEST(RequestMessagesTruncate, PutsSystemMessagesInFrontAndKeepsOnlyTheLastWhenTheyOverflow) {
    // The costs are 1004, 8, 104 and 5, together 1121 against a target of 1100. The oldest message
    // goes, and the system message moves from the middle to the front, ahead of the note.
    const QList<Message> midHistory{sized(Role::user, 4000),
                                    message(Role::system, QStringLiteral("LOOP DETECTED: x")),
                                    sized(Role::assistant, 400), message(Role::user, QStringLiteral("go"))};
    // The note is not counted against the target.
    EXPECT_THAT(describe(truncateMessages(midHistory, 1100, kNow)),
                ElementsAre("system:LOOP DETECTED: x", note(1), "assistant:<400 chars>", "user:go"));

    // The system messages cost 2004, 2004 and 5. The history then gets its floor of 1000: "go"
    // takes 5, the 4000 letters at 1004 do not fit, and the walk ends before the older message of
    // 400. The expected count of 2 leaves out the dropped system messages.
    const QList<Message> overflowing{message(Role::system, QString(8000, u'1')),
                                     message(Role::system, QString(8000, u'2')),
                                     sized(Role::user, 400),
                                     message(Role::system, QStringLiteral("third")),
                                     sized(Role::assistant, 4000),
                                     message(Role::user, QStringLiteral("go"))};
    // Below the system messages' own size: the last of them and the floor's worth
    // of history, which still holds the newest user message.
    EXPECT_THAT(describe(truncateMessages(overflowing, 1000, kNow)),
                ElementsAre("system:third", note(2), "user:go"));
}

// ---- pairing tool calls with their results ----

TEST(RequestMessagesPairing, AnswersEveryCallExactlyOnceRightAfterIt) {
    // describe shows a content whole only up to 40 characters, so this line matches only while the
    // constant's text stays within that length.
    const std::string notRun = "tool(c2):" + ConversationToolCalls::kCallNotRunResult.toStdString();
    struct Case {
        const char* label;
        QList<Message> history;
        std::vector<std::string> expected;
    };
    // Results take the order of the calls, and a message found among them moves behind the last
    // one. The first result for an id counts, so "again" is dropped, as are c0 and c9, which
    // answer no call before them. A call without a result gets a fixed text as its result.
    const Case cases[] = {
        {"a call left without a result",
         {calling({QStringLiteral("c1"), QStringLiteral("c2")}),
          result(QStringLiteral("c1"), QStringLiteral("one")), message(Role::user, QStringLiteral("next"))},
         {"assistant[c1,c2]:", "tool(c1):one", notRun, "user:next"}},
        {"calls stored under a stop at the end",
         {message(Role::user, QStringLiteral("q")),
          calling({QStringLiteral("c2")}, QStringLiteral("Let me look."))},
         {"user:q", "assistant[c2]:Let me look.", notRun}},
        {"results that answer no call before them",
         {result(QStringLiteral("c0"), QStringLiteral("orphan")), message(Role::user, QStringLiteral("q")),
          calling({QStringLiteral("c1")}), result(QStringLiteral("c9"), QStringLiteral("stray")),
          result(QStringLiteral("c1"), QStringLiteral("one")),
          result(QStringLiteral("c1"), QStringLiteral("again"))},
         {"user:q", "assistant[c1]:", "tool(c1):one"}},
        {"results in another order and a note among them",
         {calling({QStringLiteral("c1"), QStringLiteral("c2")}),
          result(QStringLiteral("c2"), QStringLiteral("two")),
          message(Role::system, QStringLiteral("LOOP DETECTED: y")),
          result(QStringLiteral("c1"), QStringLiteral("one"))},
         {"assistant[c1,c2]:", "tool(c1):one", "tool(c2):two", "system:LOOP DETECTED: y"}},
    };
    for (const Case& c : cases) {
        const QList<Message> paired = pairToolResults(c.history, kNow);
        EXPECT_EQ(describe(paired), c.expected) << c.label;
        // The same shape reaches the provider when nothing has to be cut.
        EXPECT_EQ(describe(buildRequest(plain(QString(), c.history, 100000))), c.expected) << c.label;
    }

    const QList<Message> wellFormed{message(Role::user, QStringLiteral("q")), calling({QStringLiteral("c1")}),
                                    result(QStringLiteral("c1"), QStringLiteral("one")),
                                    message(Role::assistant, QStringLiteral("done"))};
    // A history that is already well paired must come back equal to the one given.
    EXPECT_EQ(pairToolResults(wellFormed, kNow), wellFormed);
}

// ---- through the view model ----

TEST(RequestMessagesViewModel, SendsTheCachedPromptElseTheRunConfigurationsPrompt) {
    test::ViewModelHarness h;
    ChatViewModel& viewModel = h.start();
    viewModel.setSystemPrompt(QStringLiteral("Base prompt."));
    test::appendToCurrent(viewModel, {message(Role::user, QStringLiteral("hello"))});

    // A prompt passed in is sent as it is, without the base prompt set above. With no argument the
    // prompt comes from the effective configuration, where the base prompt stands last, after a
    // blank line.
    EXPECT_THAT(describe(viewModel.buildAPIMessages(QStringLiteral("Cached."))),
                ElementsAre("system:Cached.", "user:hello"));
    const QList<Message> built = viewModel.buildAPIMessages();
    ASSERT_EQ(built.size(), 2);
    EXPECT_EQ(built[0].content, viewModel.effectiveAgentConfig().prompt);
    EXPECT_TRUE(built[0].content.endsWith(QStringLiteral("\n\nBase prompt.")));
    EXPECT_EQ(describe(built[1]), "user:hello");

    viewModel.setCurrentConversation(std::nullopt);
    // An empty prompt and no current conversation together give an empty list.
    EXPECT_THAT(describe(viewModel.buildAPIMessages(QString())), IsEmpty());
}

} // namespace
} // namespace tolva
