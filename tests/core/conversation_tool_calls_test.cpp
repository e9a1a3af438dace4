/*
 * Checks that each tool call in a history ends up with a result of its own, whether the history is
 * in memory, being saved or read back. answerOpenCalls inserts the absent results with a given
 * text, and repairStored also mends ids and names that can't be sent. ConversationsFile ties in at
 * both ends: an open call is written with kRunningResult and comes back from a load with
 * kInterruptedResult. Most checks compare a short text form of the list, which shows order, ids
 * and contents at once.
 */
#include "core/conversation_coding.h"
#include "core/conversation_tool_calls.h"
#include "core/conversations_file.h"
#include "support/qt_printers.h"
#include "support/temporary_home.h"

#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using Role = Message::Role;
using namespace ConversationToolCalls;

// The fixed times, 10 here and 11 for results, let a test tell a result that took over its call's
// time from one stamped otherwise.
Message assistant(QList<ToolCall> calls) {
    return Message::make(Role::assistant, QString(), std::nullopt, std::move(calls),
                         Date::fromReferenceSeconds(10));
}

Message result(const QString& id, const QString& content) {
    return Message::make(Role::tool, content, id, std::nullopt, Date::fromReferenceSeconds(11));
}

ToolCall call(const QString& id, const QString& name = QStringLiteral("read_file")) {
    return ToolCall{id, name, QStringLiteral("{}")};
}

// "user", "assistant", "tool a=text" ... one per message.
QStringList shape(const QList<Message>& messages) {
    QStringList shape;
    for (const Message& message : messages) {
        QString entry = rawValue(message.role);
        // Asks whether an id is present, not whether it has text, so a result with an empty id
        // still prints its content, as in "tool =out".
        if (message.toolCallId) {
            entry += u' ' + *message.toolCallId + u'=' + message.content;
        }
        shape.append(entry);
    }
    return shape;
}

TEST(ConversationToolCalls, EveryOpenCallGetsOneResultAfterTheAnswersItHas) {
    const Message user = Message::make(Role::user, QStringLiteral("q"));
    const Message note = Message::make(Role::system, QStringLiteral("LOOP DETECTED: try another way"));
    struct Case {
        const char* what;
        QList<Message> messages;
        // An empty list can serve as this mark because no case expects an empty history.
        QStringList expected; // empty: unchanged
    };
    // In the second case b has no answer, and its result lands at index 3: after a's answer and
    // the system note, which does not end the run of answers, but before the user message, which
    // does. Answers are counted, not just looked up by id: two calls named a with one result leave
    // one open. In the last case the earlier result is spent on the earlier call, so the later a
    // gets its own.
    const Case cases[] = {
        {"answered calls stay as they are",
         {user, assistant({call(QStringLiteral("a")), call(QStringLiteral("b"))}),
          result(QStringLiteral("b"), QStringLiteral("B")), result(QStringLiteral("a"), QStringLiteral("A"))},
         {}},
        {"a missing result goes after the answers and notes, before the next message",
         {assistant({call(QStringLiteral("a")), call(QStringLiteral("b"))}),
          result(QStringLiteral("a"), QStringLiteral("A")), note, user},
         {QStringLiteral("assistant"), QStringLiteral("tool a=A"), QStringLiteral("system"),
          QStringLiteral("tool b=R"), QStringLiteral("user")}},
        {"a call at the very end",
         {user, assistant({call(QStringLiteral("a"))})},
         {QStringLiteral("user"), QStringLiteral("assistant"), QStringLiteral("tool a=R")}},
        {"one result answers one of two calls that share an id",
         {assistant({call(QStringLiteral("a")), call(QStringLiteral("a"))}),
          result(QStringLiteral("a"), QStringLiteral("A"))},
         {QStringLiteral("assistant"), QStringLiteral("tool a=A"), QStringLiteral("tool a=R")}},
        {"a result of an earlier turn answers nothing here",
         {assistant({call(QStringLiteral("a"))}), result(QStringLiteral("a"), QStringLiteral("A")), user,
          assistant({call(QStringLiteral("a"))})},
         {QStringLiteral("assistant"), QStringLiteral("tool a=A"), QStringLiteral("user"),
          QStringLiteral("assistant"), QStringLiteral("tool a=R")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The list is edited in place, so each case works on a copy and keeps its original for the
        // unchanged comparison.
        QList<Message> messages = c.messages;
        // The return value tells whether anything was inserted.
        EXPECT_EQ(answerOpenCalls(messages, QStringLiteral("R")), !c.expected.isEmpty());
        EXPECT_EQ(shape(messages), c.expected.isEmpty() ? shape(c.messages) : c.expected);
    }
}

TEST(ConversationToolCalls, ARunningCallIsStoredWithItsStandInAndReadBackAsInterrupted) {
    test::TemporaryHome home;
    ConversationsFile file(home.file(QStringLiteral("data/conversations.json")));
    Conversation conversation = Conversation::make(QStringLiteral("Tools"));
    conversation.messages = {Message::make(Role::user, QStringLiteral("Read")),
                             assistant({call(QStringLiteral("call_1"))})};
    // The save works from a const list, so the added result can exist only in what is written.
    const QList<Conversation> inMemory{conversation};
    ASSERT_TRUE(file.saveDecoded(inMemory).has_value());
    // What the chat holds is left alone; only the file answers the call.
    EXPECT_EQ(inMemory.first(), conversation);

    QFile written(file.path());
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // Decoded straight from the bytes, because loading through ConversationsFile would already
    // have swapped the running text for the interrupted one.
    const auto stored = decodeConversationsJson(written.readAll());
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(shape(stored->first().messages),
              (QStringList{QStringLiteral("user"), QStringLiteral("assistant"),
                           QStringLiteral("tool call_1=") + kRunningResult}));
    // Its time keeps it next to the call in a view by time.
    EXPECT_EQ(stored->first().messages[2].timestamp, stored->first().messages[1].timestamp);

    // A new object knows nothing of the earlier save, as after a restart. A call still marked as
    // running in the file has nobody left to finish it, so it reads as interrupted.
    const auto loaded = ConversationsFile(file.path()).loadDecoded();
    ASSERT_TRUE(loaded.has_value() && loaded->has_value());
    EXPECT_EQ(shape((*loaded)->first().messages),
              (QStringList{QStringLiteral("user"), QStringLiteral("assistant"),
                           QStringLiteral("tool call_1=") + kInterruptedResult}));
}

TEST(ConversationToolCalls, StoredCallsWithARepeatedIdOrNoNameOrNoResultAreMadeSendable) {
    // Four calls with three kinds of damage: the second x repeats an id, y has a blank name and z
    // has no result. The results for x are told apart only by their order.
    QList<Message> messages{
        assistant({call(QStringLiteral("x")), call(QStringLiteral("x"), QStringLiteral("list_directory")),
                   call(QStringLiteral("y"), QStringLiteral(" ")), call(QStringLiteral("z"))}),
        result(QStringLiteral("x"), QStringLiteral("first")),
        result(QStringLiteral("x"), QStringLiteral("second")),
        result(QStringLiteral("y"), QStringLiteral("third")),
    };
    EXPECT_TRUE(repairStored(messages));

    const QList<ToolCall> calls = *messages[0].toolCalls;
    EXPECT_EQ(calls[0].id, QStringLiteral("x"));
    // The first holder of an id keeps it and the later one gets a new id, which differs from run
    // to run and so is matched by its form: "call_" and eight uppercase hex digits.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^call_[0-9A-F]{8}$")).match(calls[1].id).hasMatch());
    EXPECT_EQ(calls[1].name, QStringLiteral("list_directory"));
    // Only the name is replaced; with the id kept, y's result still finds its call.
    EXPECT_EQ(calls[2].id, QStringLiteral("y"));
    EXPECT_EQ(calls[2].name, kNamelessCallName);
    // The n-th result under an id answers the n-th call with it.
    EXPECT_EQ(shape(messages),
              (QStringList{QStringLiteral("assistant"), QStringLiteral("tool x=first"),
                           QStringLiteral("tool ") + calls[1].id + QStringLiteral("=second"),
                           QStringLiteral("tool y=third"), QStringLiteral("tool z=") + kInterruptedResult}));

    // Sound histories come back as they were.
    const QList<Message> sound = messages;
    // A second pass finds nothing to do, so repairing is stable: the new id isn't changed again on
    // each load.
    EXPECT_FALSE(repairStored(messages));
    EXPECT_EQ(messages, sound);

    // A lone call stored without an id gets one, and so does its result.
    QList<Message> idless{assistant({call(QString())}), result(QString(), QStringLiteral("out"))};
    EXPECT_TRUE(repairStored(idless));
    // The id is read from the call and then expected on the result, since both must receive the
    // same one.
    const QString given = idless[0].toolCalls->first().id;
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^call_[0-9A-F]{8}$")).match(given).hasMatch());
    EXPECT_EQ(shape(idless), (QStringList{QStringLiteral("assistant"),
                                          QStringLiteral("tool ") + given + QStringLiteral("=out")}));
}

} // namespace
} // namespace tolva
