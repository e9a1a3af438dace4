#include "ui/shell/app_notification.h"
#include "ui/shell/tolva_url_scheme_handler.h"

#include <gtest/gtest.h>

namespace tolva {
namespace {

using Request = TolvaURLSchemeHandler::Request;

// The request an ask URL should give, with its text already decoded: the case for hello%20world
// passes "hello world" here.
Request ask(const QString& text) {
    return Request{AppNotification::kServiceAsk, {{QStringLiteral("text"), text}}};
}

TEST(TolvaURLSchemeHandler, ReadsTheURLAsWrittenAndRefusesAnythingMalformed) {
    // Upper-case digits, no braces. The open case expects this very string back as conversationId,
    // so parse() must hand on the spelling it was given.
    const QString uuid = QStringLiteral("8D3C1F1E-2B4A-4C6D-9E8F-0A1B2C3D4E5F");
    // One character over the limit. Plain "a" needs no percent-decoding and is one unit in UTF-8
    // and UTF-16 alike, so the length is the only thing wrong with that URL.
    const QString longText(TolvaURLSchemeHandler::kMaxTextLength + 1, u'a');
    struct Case {
        QString url;
        // std::nullopt is a refusal, which differs from a request with empty text: "text=" gives
        // the latter, "text" without "=" the former.
        std::optional<Request> request;
    };
    const Case cases[] = {
        {QStringLiteral("tolva://ask?text=hello%20world"), ask(QStringLiteral("hello world"))},
        {QStringLiteral("tolva://ask?text=Why%20is%20it%20slow%3F#top"),
         ask(QStringLiteral("Why is it slow?"))},
        // An empty value still counts; the observers ignore it.
        {QStringLiteral("tolva://ask?text="), ask(QString())},
        // The first item of the name counts; items of other names are passed over.
        {QStringLiteral("tolva://ask?q=x&text=a&text=b"), ask(QStringLiteral("a"))},
        // "+" is no space here.
        {QStringLiteral("tolva://ask?text=1+1"), ask(QStringLiteral("1+1"))},
        {QStringLiteral("tolva://ask?text=%C3%A9t%C3%A9"), ask(QStringLiteral("été"))},
        {QStringLiteral("tolva://ask?text=a%26x%3Dy"), ask(QStringLiteral("a&x=y"))},
        {QStringLiteral("tolva://ask/?text=a"), ask(QStringLiteral("a"))},
        {QStringLiteral("tolva://file?path=/tmp/x"),
         Request{AppNotification::kServiceFile,
                 {{QStringLiteral("paths"), QStringList{QStringLiteral("/tmp/x")}}}}},
        {QStringLiteral("tolva://open?conversation=") + uuid,
         Request{AppNotification::kOpenConversation, {{QStringLiteral("conversationId"), uuid}}}},
        // Asks for nothing.
        {QStringLiteral("tolva://ask"), std::nullopt},
        {QStringLiteral("tolva://ask?"), std::nullopt},
        // An item without "=" has no value, and the first one of the name decides.
        {QStringLiteral("tolva://ask?text"), std::nullopt},
        {QStringLiteral("tolva://ask?text&text=b"), std::nullopt},
        {QStringLiteral("tolva://Ask?text=a"), std::nullopt},
        {QStringLiteral("TOLVA://ask?text=a"), std::nullopt},
        {QStringLiteral("tolva://ask.evil.test?text=a"), std::nullopt},
        {QStringLiteral("tolva://ask?text=%zz"), std::nullopt},
        {QStringLiteral("tolva://ask?text=%4"), std::nullopt},
        {QStringLiteral("tolva://ask?text=%FF"), std::nullopt},
        {QStringLiteral("tolva://ask?text=caf%C3"), std::nullopt},
        {QStringLiteral("tolva://ask?text=") + longText, std::nullopt},
        {QStringLiteral("tolva://file?path=relative/main.cpp"), std::nullopt},
        {QStringLiteral("tolva://file?path="), std::nullopt},
        {QStringLiteral("tolva://file?path=/etc/pass%00wd"), std::nullopt},
        {QStringLiteral("tolva://open?conversation=not-a-uuid"), std::nullopt},
        {QStringLiteral("tolva://open?conversationId=") + uuid, std::nullopt},
        {QStringLiteral("tolva://delete?conversation=") + uuid, std::nullopt},
        {QStringLiteral("https://ask?text=hi"), std::nullopt},
        {QStringLiteral("tolva:ask?text=hi"), std::nullopt},
        {QStringLiteral("tolva:/ask?text=hi"), std::nullopt},
    };
    for (const Case& c : cases) {
        // A failed case does not stop the ones after it. The URL is cut to 80 characters because
        // the over-long one would flood the message.
        EXPECT_EQ(TolvaURLSchemeHandler::parse(c.url), c.request) << c.url.left(80).toStdString();
    }
}

TEST(TolvaURLSchemeHandler, HandlePostsOneNotificationOrNone) {
    EventBus bus;
    QStringList posted;
    // Connected without a context object, the lambda runs directly inside the emit, so no event
    // loop is needed before the names are read.
    QObject::connect(&bus, &EventBus::posted,
                     [&](const QString& name, const QVariantMap&) { posted.append(name); });

    EXPECT_TRUE(TolvaURLSchemeHandler::handle(QStringLiteral("tolva://ask?text=hello"), bus));
    EXPECT_FALSE(TolvaURLSchemeHandler::handle(QStringLiteral("tolva://unknown"), bus));
    // Comparing the whole list proves two things at once: the good URL posted exactly once and the
    // refused one added nothing.
    EXPECT_EQ(posted, QStringList{AppNotification::kServiceAsk});
}

TEST(TolvaURLSchemeHandler, TakesOnlyArgumentsThatAreURLsOfTheScheme) {
    // Taken as written; parse() then refuses the capital letters.
    EXPECT_EQ(TolvaURLSchemeHandler::urlFromArgument(QStringLiteral("Tolva://ask?text=x")),
              QStringLiteral("Tolva://ask?text=x"));
    // "tolvax" begins with the letters of the scheme, so a test for the prefix "tolva" alone would
    // wrongly take it.
    for (const char* argument : {"--verbose", "/home/me/project", "https://example.com", "tolvax://ask"}) {
        EXPECT_FALSE(TolvaURLSchemeHandler::urlFromArgument(QString::fromUtf8(argument))) << argument;
    }
}

} // namespace
} // namespace tolva
