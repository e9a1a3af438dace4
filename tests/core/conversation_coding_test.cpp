/*
 * Checks how conversation lists turn into JSON and back. Fixture files drive two parameterised
 * suites: one compares the records and the re-encoded bytes with the file a save should give, the
 * other expects the whole read to fail with the path of the fault. The remaining tests build
 * records in code to fix key order, exact round trips of dates and texts, the handling of dates
 * that are not finite, writing in pieces, and the raw texts of the enumerations.
 */
#include "core/conversation_coding.h"
#include "support/fixtures.h"
#include "support/log_capture.h"

#include <QFile>
#include <cmath>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <iterator>
#include <limits>

namespace tolva {
namespace {

using testing::HasSubstr;
using Role = Message::Role;
using ViewMode = Conversation::ConversationViewMode;

// A file that cannot be opened is recorded as a failure and yields empty bytes. ADD_FAILURE is
// used because GoogleTest's fatal assertions cannot appear in a function that returns a value.
QByteArray fixture(const QString& name) {
    QFile file(test::fixturePath(QStringLiteral("conversations/")) + name);
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "missing fixture " << name.toStdString();
        return {};
    }
    return file.readAll();
}

QList<Conversation> decodeFixture(const QString& name) {
    auto decoded = decodeConversationsJson(fixture(name));
    if (!decoded) {
        ADD_FAILURE() << name.toStdString() << ": " << decoded.error().description().toStdString();
        return {};
    }
    return *decoded;
}

// One readable file and the form it must take when saved. The two names are the same when the file
// is already in the stored form; check may be left empty when comparing the records is enough.
struct ReadCase {
    QString fixture;
    // The file after the next save; reading it gives the same records.
    QString savedAs;
    std::function<void(const QList<Conversation>&)> check;
};

// GoogleTest finds this by argument-dependent lookup and prints the fixture name in failure
// messages instead of the raw bytes of the struct.
void PrintTo(const ReadCase& c, std::ostream* out) {
    *out << c.fixture.toStdString();
}

class ConversationFileForms : public testing::TestWithParam<ReadCase> {};

TEST_P(ConversationFileForms, ReadAndSaveInTheStoredForm) {
    const ReadCase& c = GetParam();
    const QList<Conversation> conversations = decodeFixture(c.fixture);
    EXPECT_EQ(conversations, decodeFixture(c.savedAs));
    // This compares bytes, not parsed JSON, so key order, spacing and any trailing newline in the
    // saved fixtures matter.
    EXPECT_EQ(encodeConversationsJson(conversations), fixture(c.savedAs));
    if (c.check) {
        c.check(conversations);
    }
}

// Zero reference seconds is the start of 2001 in UTC, so a date one second before it corresponds
// to -1.
const QDateTime kReferenceDate(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);

INSTANTIATE_TEST_SUITE_P(
    Cases, ConversationFileForms,
    testing::Values(ReadCase{QStringLiteral("minimal.json"), QStringLiteral("minimal.json"),
                             [](const QList<Conversation>& list) {
                                 // Fatal, so that a list of the wrong size ends this lambda before
                                 // the lines below index into it.
                                 ASSERT_EQ(list.size(), 1);
                                 EXPECT_EQ(list[0].createdAt.referenceSeconds(), 0.0);
                                 EXPECT_EQ(list[0].createdAt.toDateTime(), kReferenceDate);
                                 EXPECT_EQ(list[0].updatedAt.toDateTime(), kReferenceDate.addSecs(-1));
                                 EXPECT_EQ(list[0].messages[0].timestamp.referenceSeconds(), 0.25);
                                 EXPECT_EQ(list[0].id, QUuid::fromString(QStringLiteral(
                                                           "6B1E2C4A-0F3D-4E5B-9A7C-1D2E3F405162")));
                             }},
                    // Null optionals read as none and are left out when written again.
                    ReadCase{QStringLiteral("null-optionals.json"), QStringLiteral("minimal.json"),
                             [](const QList<Conversation>& list) {
                                 EXPECT_EQ(list[0].activeThreadId, std::nullopt);
                                 EXPECT_EQ(list[0].messages[0].toolCalls, std::nullopt);
                             }},
                    ReadCase{QStringLiteral("extra-key.json"), QStringLiteral("minimal.json"), {}},
                    // As a build that sorted the keys wrote it.
                    ReadCase{QStringLiteral("several-sorted-keys.json"), QStringLiteral("several.json"), {}},
                    ReadCase{QStringLiteral("lower-case-uuids.json"), QStringLiteral("minimal.json"), {}},
                    ReadCase{QStringLiteral("empty-tool-calls.json"), QStringLiteral("empty-tool-calls.json"),
                             [](const QList<Conversation>& list) {
                                 // An empty list of tool calls is present, not absent, and must
                                 // stay distinct from the missing value that the null-optionals
                                 // case expects.
                                 EXPECT_EQ(list[0].messages[0].toolCalls, std::optional(QList<ToolCall>{}));
                             }},
                    ReadCase{QStringLiteral("empty.json"), QStringLiteral("empty.json"),
                             [](const QList<Conversation>& list) { EXPECT_TRUE(list.isEmpty()); }}),
    [](const testing::TestParamInfo<ReadCase>& info) {
        // Test names may hold only letters, digits and underscores and must be unique in the
        // suite, so null-optionals.json becomes null_optionals and a fixture can be the input of
        // only one case.
        return info.param.fixture.section(u'.', 0, 0).replace(u'-', u'_').toStdString();
    });

// path locates the fault from the root of the file, such as [1].title for the second
// conversation's title, and is empty when the root itself is wrong. reason need only be a part of
// the description.
struct FailureCase {
    QString fixture;
    QString path;
    QString reason;
};

void PrintTo(const FailureCase& c, std::ostream* out) {
    *out << c.fixture.toStdString();
}

class UndecodableConversationFiles : public testing::TestWithParam<FailureCase> {};

TEST_P(UndecodableConversationFiles, FailWholeWithThePathOfTheFault) {
    const FailureCase& c = GetParam();
    const auto decoded = decodeConversationsJson(fixture(c.fixture));
    ASSERT_FALSE(decoded.has_value());
    EXPECT_EQ(decoded.error().path, c.path);
    EXPECT_THAT(decoded.error().description().toStdString(), HasSubstr(c.reason.toStdString()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UndecodableConversationFiles,
    testing::Values(
        // Required even though a new message always has false and [] there.
        FailureCase{QStringLiteral("missing-is-branch.json"), QStringLiteral("[0].messages[0].isBranch"),
                    QStringLiteral("key not found")},
        FailureCase{QStringLiteral("missing-children.json"), QStringLiteral("[0].messages[0].children"),
                    QStringLiteral("key not found")},
        FailureCase{QStringLiteral("unknown-role.json"), QStringLiteral("[0].messages[0].role"),
                    QStringLiteral("\"User\"")},
        // The first conversation is fine; the second one's fault fails the file.
        FailureCase{QStringLiteral("mistyped-value.json"), QStringLiteral("[1].title"),
                    QStringLiteral("a string")},
        FailureCase{QStringLiteral("bad-uuid.json"), QStringLiteral("[0].messages[0].threadId"),
                    QStringLiteral("UUID")},
        FailureCase{QStringLiteral("not-an-array.json"), QString(), QStringLiteral("array")}),
    [](const testing::TestParamInfo<FailureCase>& info) {
        return info.param.fixture.section(u'.', 0, 0).replace(u'-', u'_').toStdString();
    });

QUuid uuid(const char* text) {
    return QUuid::fromString(QLatin1String(text));
}

TEST(ConversationCoding, NewRecordsStoreTheirRequiredKeysInDeclaredOrder) {
    const Date now = Date::fromReferenceSeconds(12.5);
    Conversation conversation = Conversation::make(QStringLiteral("New Chat"), now);
    // Fixed identifiers replace the ones set by make, so that the whole text can be compared.
    conversation.id = uuid("6B1E2C4A-0F3D-4E5B-9A7C-1D2E3F405162");
    Message message = Message::make(Role::user, QStringLiteral("Hello"), {}, {}, now);
    // Given in lower case yet expected in upper case below: the encoder writes identifiers in one
    // form.
    message.id = uuid("a0b1c2d3-e4f5-4607-8819-2a3b4c5d6e7f");
    conversation.messages = {message};
    // message.id must already be final here, since the thread and the branch take it as their root
    // and parent.
    conversation.threads = {MessageThread::make(message.id, std::nullopt, now)};
    conversation.threads[0].id = uuid("4D5E6F70-8192-43A4-B5C6-D7E8F90A1B2C");
    conversation.branches = {MessageBranch::make(message.id, QStringLiteral("B"), now)};
    conversation.branches[0].id = uuid("6F708192-A3B4-45C6-97E8-F90A1B2C3D4E");

    // Optionals without a value leave no key, while isBranch, children, isActive and viewMode are
    // written even though the test never set them.
    EXPECT_EQ(
        encodeConversationsJson({conversation}),
        R"([{"id":"6B1E2C4A-0F3D-4E5B-9A7C-1D2E3F405162","title":"New Chat","messages":[)"
        R"({"id":"A0B1C2D3-E4F5-4607-8819-2A3B4C5D6E7F","role":"user","content":"Hello","timestamp":12.5,)"
        R"("isBranch":false,"children":[]}],"createdAt":12.5,"updatedAt":12.5,"threads":[)"
        R"({"id":"4D5E6F70-8192-43A4-B5C6-D7E8F90A1B2C",)"
        R"("rootMessageId":"A0B1C2D3-E4F5-4607-8819-2A3B4C5D6E7F",)"
        R"("createdAt":12.5,"updatedAt":12.5,"isActive":true}],"branches":[)"
        R"({"id":"6F708192-A3B4-45C6-97E8-F90A1B2C3D4E","name":"B",)"
        R"("parentMessageId":"A0B1C2D3-E4F5-4607-8819-2A3B4C5D6E7F",)"
        R"("branchPointMessageId":"A0B1C2D3-E4F5-4607-8819-2A3B4C5D6E7F","createdAt":12.5,"isActive":true}],)"
        R"("viewMode":"linear"}])");
}

Conversation withMessageAt(Date timestamp) {
    Conversation conversation = Conversation::make(QStringLiteral("Dates"), Date::fromReferenceSeconds(1));
    conversation.messages = {Message::make(Role::user, QStringLiteral("Hi"), {}, {}, timestamp)};
    return conversation;
}

TEST(ConversationCoding, DatesAndTextsReadBackExactly) {
    QList<Conversation> list;
    // The values cover fractions, subnormals, the largest double and negative zero, so a writer
    // that rounded to fewer digits would fail. nextafter(0.1, 1.0), for example, is the double
    // right after 0.1 and needs 17 significant digits to come back as itself.
    for (const double seconds :
         {787654321.12345671, -978307200.000001, 1e-300, -5e-324, 4503599627370495.5, 9007199254740993e3,
          std::nextafter(0.1, 1.0), std::numeric_limits<double>::max(), -0.0}) {
        list.append(withMessageAt(Date::fromReferenceSeconds(seconds)));
    }
    Conversation& odd = list.first();
    // The letter between the two surrogates keeps them unpaired, so plain UTF-8 cannot carry them
    // and they need another form, such as JSON escapes. The NUL and control characters must come
    // back too.
    const QChar units[] = {QChar(0xD800), u'a', QChar(0xDE80), QChar(0x0000), QChar(0x001F), QChar(0x007F)};
    odd.title = QStringLiteral(u"\"quoted\" \\ back\nslash\t🚀 — ") + QString(units, std::size(units));
    odd.messages[0].toolCalls =
        QList<ToolCall>{{QStringLiteral("c"), QStringLiteral("run"), QStringLiteral(R"({"a":"\"b\""})")}};
    // A present but empty name must not read back as a missing one.
    odd.messages[0].branchName = QString();

    const auto decoded = decodeConversationsJson(encodeConversationsJson(list));
    ASSERT_TRUE(decoded.has_value()) << decoded.error().description().toStdString();
    EXPECT_EQ(*decoded, list);
}

// NaN and the infinities have no JSON form; the file must load all the same.
TEST(ConversationCoding, DatesThatAreNotFiniteAreSavedAsTheReferenceDate) {
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    QList<Conversation> list{withMessageAt(Date::fromReferenceSeconds(2)),
                             withMessageAt(Date::fromReferenceSeconds(nan))};
    // Four dates are now not finite: the message timestamp is NaN, updatedAt is infinite, and the
    // thread's createdAt and updatedAt both get -inf from make. The conversation's createdAt stays
    // 1, to show that a finite date beside them is kept.
    list[1].updatedAt = Date::fromReferenceSeconds(inf);
    list[1].threads = {
        MessageThread::make(list[1].messages[0].id, std::nullopt, Date::fromReferenceSeconds(-inf))};

    // Capture must start before encoding, since the message is logged during the save. One line
    // covers all four dates and names only the first conversation concerned.
    test::LogCapture log;
    const QByteArray json = encodeConversationsJson(list);
    EXPECT_EQ(log.text("com.tolva.app.persistence"),
              "Saved 4 dates that were not finite numbers as the reference date, the first in conversation " +
                  uuidText(list[1].id).toStdString() + "\n");

    const auto decoded = decodeConversationsJson(json);
    ASSERT_TRUE(decoded.has_value()) << decoded.error().description().toStdString();
    EXPECT_EQ((*decoded)[0], list[0]);
    const Conversation& read = (*decoded)[1];
    for (const Date date :
         {read.messages[0].timestamp, read.updatedAt, read.threads[0].createdAt, read.threads[0].updatedAt}) {
        EXPECT_EQ(date.referenceSeconds(), 0.0);
    }
    EXPECT_EQ(read.createdAt.referenceSeconds(), 1.0);
}

// Three megabytes go out in pieces of whole conversations; a refused piece ends it.
TEST(ConversationCoding, ALongListIsWrittenInPiecesUntilOneIsRefused) {
    QList<Conversation> list;
    for (int i = 0; i < 10; ++i) {
        list.append(withMessageAt(Date::fromReferenceSeconds(i)));
        list.last().messages[0].content = QString(300'000, u'x');
    }
    QList<QByteArray> pieces;
    // The view is copied with toByteArray because the pieces are used after the call. Joined, they
    // must decode to the whole list.
    ASSERT_TRUE(writeConversationsJson(list, [&pieces](QByteArrayView piece) {
        pieces.append(piece.toByteArray());
        return true;
    }));
    EXPECT_GT(pieces.size(), 1);
    EXPECT_EQ(decodeConversationsJson(pieces.join()), list);

    int offered = 0;
    // The first offer gives 1 < 2, which accepts the piece; the second gives 2 < 2, which refuses
    // it. A count that stays at 2 shows that nothing more is offered after a refusal.
    EXPECT_FALSE(writeConversationsJson(list, [&offered](QByteArrayView) { return ++offered < 2; }));
    EXPECT_EQ(offered, 2);
}

TEST(ConversationCoding, NewRecordsGetFreshIdentifiers) {
    const Message first = Message::make(Role::tool, QStringLiteral("ok"), QStringLiteral("call_1"));
    // The second message takes the first one's timestamp, so only the identifier is left to make
    // the two differ.
    const Message second = Message::make(Role::tool, QStringLiteral("ok"), QStringLiteral("call_1"),
                                         std::nullopt, first.timestamp);
    EXPECT_FALSE(first.id.isNull());
    EXPECT_NE(first.id, second.id);
    EXPECT_NE(first, second);
}

TEST(ConversationCoding, EnumerationsUseTheirStoredTexts) {
    EXPECT_EQ(allCases<ViewMode>(), (std::vector{ViewMode::linear, ViewMode::threaded, ViewMode::branched}));
    for (const Role role : allCases<Role>()) {
        EXPECT_EQ(fromRaw<Role>(rawValue(role)), role);
    }
    EXPECT_EQ(rawValue(Role::assistant), QStringLiteral("assistant"));
    EXPECT_EQ(rawValue(ViewMode::branched), QStringLiteral("branched"));
    // Matching is exact: a change of case, an extra letter or an empty text gives no value rather
    // than a default.
    for (const QString& text : {QStringLiteral("User"), QStringLiteral("users"), QString()}) {
        EXPECT_EQ(fromRaw<Role>(text), std::nullopt) << text.toStdString();
    }
    EXPECT_EQ(fromRaw<ViewMode>(u"Linear"), std::nullopt);
}

} // namespace
} // namespace tolva
