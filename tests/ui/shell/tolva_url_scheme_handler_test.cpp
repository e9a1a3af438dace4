#include "ui/shell/app_notification.h"
#include "ui/shell/tolva_url_scheme_handler.h"

#include <gtest/gtest.h>

namespace tolva {
namespace {

using Request = TolvaURLSchemeHandler::Request;

TEST(TolvaURLSchemeHandler, MapsEachHostToItsNotificationAndRefusesAnythingMalformed) {
    const QString uuid = QStringLiteral("8D3C1F1E-2B4A-4C6D-9E8F-0A1B2C3D4E5F");
    const QString longText(TolvaURLSchemeHandler::kMaxTextLength + 1, u'a');
    struct Case {
        QString url;
        std::optional<Request> request;
    };
    const Case cases[] = {
        {QStringLiteral("tolva://ask?text=Why%20is%20it%20slow%3F"),
         Request{AppNotification::kServiceAsk,
                 {{QStringLiteral("text"), QStringLiteral("Why is it slow?")}}}},
        {QStringLiteral("TOLVA://ASK?text=hi"),
         Request{AppNotification::kServiceAsk, {{QStringLiteral("text"), QStringLiteral("hi")}}}},
        {QStringLiteral("tolva://file?path=/home/me/app/main.cpp"),
         Request{AppNotification::kServiceFile,
                 {{QStringLiteral("paths"), QStringList{QStringLiteral("/home/me/app/main.cpp")}}}}},
        {QStringLiteral("tolva://open?conversation=") + uuid,
         Request{AppNotification::kOpenConversation, {{QStringLiteral("conversationId"), uuid}}}},
        // Asks for nothing.
        {QStringLiteral("tolva://ask"), std::nullopt},
        {QStringLiteral("tolva://ask?text=%20%20"), std::nullopt},
        {QStringLiteral("tolva://ask?text=") + longText, std::nullopt},
        {QStringLiteral("tolva://file?path=relative/main.cpp"), std::nullopt},
        {QStringLiteral("tolva://file?path=/etc/pass%00wd"), std::nullopt},
        {QStringLiteral("tolva://open?conversation=not-a-uuid"), std::nullopt},
        {QStringLiteral("tolva://delete?conversation=") + uuid, std::nullopt},
        {QStringLiteral("https://ask?text=hi"), std::nullopt},
        {QStringLiteral("tolva:ask?text=hi"), std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TolvaURLSchemeHandler::parse(QUrl(c.url)), c.request) << c.url.left(80).toStdString();
    }
}

TEST(TolvaURLSchemeHandler, HandlePostsOneNotificationOrNone) {
    EventBus bus;
    QStringList posted;
    QObject::connect(&bus, &EventBus::posted,
                     [&](const QString& name, const QVariantMap&) { posted.append(name); });

    EXPECT_TRUE(TolvaURLSchemeHandler::handle(QUrl(QStringLiteral("tolva://ask?text=hello")), bus));
    EXPECT_FALSE(TolvaURLSchemeHandler::handle(QUrl(QStringLiteral("tolva://unknown")), bus));
    EXPECT_EQ(posted, QStringList{AppNotification::kServiceAsk});
}

TEST(TolvaURLSchemeHandler, TakesOnlyArgumentsThatAreURLsOfTheScheme) {
    EXPECT_EQ(TolvaURLSchemeHandler::urlFromArgument(QStringLiteral("Tolva://ask?text=x")),
              QUrl(QStringLiteral("tolva://ask?text=x")));
    for (const char* argument : {"--verbose", "/home/me/project", "https://example.com", "tolvax://ask"}) {
        EXPECT_FALSE(TolvaURLSchemeHandler::urlFromArgument(QString::fromUtf8(argument))) << argument;
    }
}

} // namespace
} // namespace tolva
