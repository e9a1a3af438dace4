#include "core/conversation_coding.h"

#include <QFile>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using testing::HasSubstr;
using Role = Message::Role;
using ViewMode = Conversation::ConversationViewMode;

QByteArray fixture(const QString& name) {
    QFile file(QStringLiteral(TOLVA_TEST_FIXTURES "/conversations/") + name);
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

struct ReadCase {
    QString fixture;
    // The file after the next save; reading it gives the same records.
    QString savedAs;
    std::function<void(const QList<Conversation>&)> check;
};

void PrintTo(const ReadCase& c, std::ostream* out) {
    *out << c.fixture.toStdString();
}

class ConversationFileForms : public testing::TestWithParam<ReadCase> {};

TEST_P(ConversationFileForms, ReadAndSaveInTheStoredForm) {
    const ReadCase& c = GetParam();
    const QList<Conversation> conversations = decodeFixture(c.fixture);
    EXPECT_EQ(conversations, decodeFixture(c.savedAs));
    EXPECT_EQ(encodeConversationsJson(conversations), fixture(c.savedAs));
    if (c.check) {
        c.check(conversations);
    }
}

const QDateTime kReferenceDate(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);

INSTANTIATE_TEST_SUITE_P(
    Cases, ConversationFileForms,
    testing::Values(ReadCase{QStringLiteral("minimal.json"), QStringLiteral("minimal.json"),
                             [](const QList<Conversation>& list) {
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
                    ReadCase{QStringLiteral("lower-case-uuids.json"), QStringLiteral("minimal.json"), {}},
                    ReadCase{QStringLiteral("empty-tool-calls.json"), QStringLiteral("empty-tool-calls.json"),
                             [](const QList<Conversation>& list) {
                                 EXPECT_EQ(list[0].messages[0].toolCalls, std::optional(QList<ToolCall>{}));
                             }},
                    ReadCase{QStringLiteral("empty.json"), QStringLiteral("empty.json"),
                             [](const QList<Conversation>& list) { EXPECT_TRUE(list.isEmpty()); }}),
    [](const testing::TestParamInfo<ReadCase>& info) {
        return info.param.fixture.section(u'.', 0, 0).replace(u'-', u'_').toStdString();
    });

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

TEST(ConversationCoding, NewRecordsStoreOnlyTheirRequiredKeys) {
    const Date now = Date::fromReferenceSeconds(12.5);
    const QJsonObject message =
        encodeMessage(Message::make(Role::user, QStringLiteral("Hello"), {}, {}, now));
    EXPECT_EQ(message.keys(), (QStringList{"children", "content", "id", "isBranch", "role", "timestamp"}));
    EXPECT_EQ(message.value("isBranch"), QJsonValue(false));
    EXPECT_EQ(message.value("children"), QJsonValue(QJsonArray()));
    EXPECT_EQ(message.value("timestamp"), QJsonValue(12.5));

    const QJsonObject conversation = encodeConversation(Conversation::make(QStringLiteral("New Chat"), now));
    EXPECT_EQ(conversation.keys(), (QStringList{"branches", "createdAt", "id", "messages", "threads", "title",
                                                "updatedAt", "viewMode"}));
    EXPECT_EQ(conversation.value("viewMode"), QJsonValue("linear"));
    EXPECT_EQ(conversation.value("updatedAt"), QJsonValue(12.5));

    const QJsonObject thread =
        encodeMessageThread(MessageThread::make(QUuid::createUuid(), std::nullopt, now));
    EXPECT_EQ(thread.keys(), (QStringList{"createdAt", "id", "isActive", "rootMessageId", "updatedAt"}));
}

TEST(ConversationCoding, NewRecordsGetFreshIdentifiers) {
    const Message first = Message::make(Role::tool, QStringLiteral("ok"), QStringLiteral("call_1"));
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
    for (const QString& text : {QStringLiteral("User"), QStringLiteral("users"), QString()}) {
        EXPECT_EQ(fromRaw<Role>(text), std::nullopt) << text.toStdString();
    }
    EXPECT_EQ(fromRaw<ViewMode>(u"Linear"), std::nullopt);
}

} // namespace
} // namespace tolva
