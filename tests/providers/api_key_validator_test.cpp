#include "providers/api_key_validator.h"
#include "providers/provider_migration.h"
#include "support/log_capture.h"
#include "support/loopback_http_server.h"
#include "support/qt_printers.h"
#include "support/temporary_home.h"

#include <QCoroTask>
#include <QSemaphore>
#include <QTcpServer>
#include <chrono>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>

namespace tolva {

inline void PrintTo(const KeyValidationResult& result, std::ostream* out) {
    switch (result.kind) {
    case KeyValidationResult::Kind::valid:
        *out << "valid";
        return;
    case KeyValidationResult::Kind::invalid:
        *out << "invalid";
        return;
    case KeyValidationResult::Kind::indeterminate:
        *out << "indeterminate(" << result.reason.toStdString() << ")";
    }
}

namespace {

using namespace std::chrono_literals;
using test::LoopbackHttpServer;
using test::RecordedRequest;
using test::ScriptedResponse;
using ::testing::HasSubstr;
using ::testing::Not;

using Result = KeyValidationResult;

class AIKeyValidatorTest : public ::testing::Test {
protected:
    test::TemporaryHome home;
    UserDefaults defaults{home.file(QStringLiteral("defaults.json"))};
    InMemoryKeychain backend;
    KeychainStorage keychain{backend};
    std::optional<AIModelRegistry> registry;
    LoopbackHttpServer server;

    void SetUp() override {
        defaults.set(ProviderMigration::kDoneKey, true);
        registry.emplace(defaults, keychain);
    }

    // The loopback server as the provider's base address, e.g. "http://127.0.0.1:4711/v1".
    QString base(const QString& path = QStringLiteral("/v1")) const { return server.url(path).toString(); }

    Result validate(AIProvider provider, const QString& key, std::optional<QString> baseURL,
                    std::chrono::milliseconds timeout = AIKeyValidator::probeTimeout) {
        return QCoro::waitFor(
            AIKeyValidator::validate(provider, key, std::move(baseURL), *registry, timeout));
    }
};

TEST_F(AIKeyValidatorTest, TheProviderAnswerDecidesTheResult) {
    const std::pair<int, Result> cases[] = {
        {200, Result::valid()},
        {204, Result::valid()},
        {401, Result::invalid()},
        {403, Result::invalid()},
        {404, Result::indeterminate(QStringLiteral("OpenAI answered HTTP 404"))},
        {300, Result::indeterminate(QStringLiteral("OpenAI answered HTTP 300"))},
        {429, Result::indeterminate(QStringLiteral("OpenAI answered HTTP 429"))},
        {503, Result::indeterminate(QStringLiteral("OpenAI answered HTTP 503"))},
    };
    for (const auto& [status, expected] : cases) {
        // A 204 carries no body: bytes after it would be read as the next answer.
        const QByteArray body = status == 204 ? QByteArray() : R"({"error":{"message":"x"}})";
        server.enqueue("GET", "/v1/models", ScriptedResponse::json(status, body));
        EXPECT_EQ(validate(AIProvider::openAI, QStringLiteral("sk-test"), base()), expected) << status;
    }
    EXPECT_EQ(AIKeyValidator::classify(404, AIProvider::google),
              Result::indeterminate(QStringLiteral("Google answered HTTP 404")));
    EXPECT_NE(Result::indeterminate(QStringLiteral("a")), Result::indeterminate(QStringLiteral("b")));
    EXPECT_NE(Result::valid(), Result::invalid());
}

TEST_F(AIKeyValidatorTest, EachProviderIsProbedWithItsKeyInHeadersOnly) {
    struct Case {
        AIProvider provider;
        QString path;
        test::HttpHeaders headers;
        QList<QByteArray> absent;
    };
    const QByteArray key = "sk-secret-123";
    const Case cases[] = {
        {AIProvider::anthropic,
         "/v1/models",
         {{"x-api-key", key}, {"anthropic-version", "2023-06-01"}},
         {"Authorization"}},
        {AIProvider::openAI, "/v1/models", {{"Authorization", "Bearer " + key}}, {"x-api-key"}},
        {AIProvider::google, "/v1/models", {{"x-goog-api-key", key}}, {"Authorization"}},
        {AIProvider::openRouter, "/v1/key", {{"Authorization", "Bearer " + key}}, {"x-api-key"}},
        {AIProvider::ollama, "/api/tags", {}, {"Authorization", "x-api-key", "x-goog-api-key"}},
    };
    server.setDefaultResponse(ScriptedResponse::json(200, "{}"));
    for (const Case& c : cases) {
        SCOPED_TRACE(rawValue(c.provider).toStdString());
        // Blanks around the key are not sent; the local server's "/v1/" is dropped.
        const QString baseURL = c.provider == AIProvider::ollama ? base(QStringLiteral("/v1/")) : base();
        EXPECT_EQ(validate(c.provider, QStringLiteral("  sk-secret-123 \n"), baseURL), Result::valid());
        const auto request = server.lastRequest();
        ASSERT_TRUE(request.has_value());
        EXPECT_EQ(request->method, QStringLiteral("GET"));
        EXPECT_EQ(request->path, c.path);
        EXPECT_THAT(request->target.toStdString(), Not(HasSubstr(key.toStdString())));
        for (const auto& [name, value] : c.headers) {
            EXPECT_EQ(request->header(name), value) << name.toStdString();
        }
        for (const QByteArray& name : c.absent) {
            EXPECT_FALSE(request->hasHeader(name)) << name.toStdString();
        }
    }
}

TEST_F(AIKeyValidatorTest, KeysThatCannotBeRightAreInvalidWithoutARequest) {
    EXPECT_EQ(validate(AIProvider::openAI, QStringLiteral(" \t\n "), base()), Result::invalid());
    EXPECT_EQ(validate(AIProvider::anthropic, QString(), base()), Result::invalid());
    EXPECT_EQ(validate(AIProvider::openRouter, QStringLiteral("sk-one\r\nX-Injected: 1"), base()),
              Result::invalid());
    EXPECT_TRUE(server.requests().isEmpty());

    // The local server needs no key: the probe goes out all the same.
    server.enqueue("GET", "/api/tags", ScriptedResponse::json(200, R"({"models":[]})"));
    EXPECT_EQ(validate(AIProvider::ollama, QString(), base()), Result::valid());
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(AIKeyValidatorTest, TheBaseAddressIsTheTypedOneElseTheConfiguredOneElseTheDefault) {
    server.setDefaultResponse(ScriptedResponse::json(200, "{}"));

    // A typed address is used as it stands, trailing slash and all.
    EXPECT_EQ(validate(AIProvider::openAI, QStringLiteral("sk"), base(QStringLiteral("/v1/"))),
              Result::valid());
    EXPECT_EQ(server.lastRequest()->target, QStringLiteral("/v1//models"));

    // None typed: the registry's configured address.
    registry->updateProviderConfiguration(AIProvider::google, std::nullopt, base(QStringLiteral("/v1beta")));
    EXPECT_EQ(validate(AIProvider::google, QStringLiteral("g-key"), std::nullopt), Result::valid());
    EXPECT_EQ(server.lastRequest()->path, QStringLiteral("/v1beta/models"));

    const QString badAddress = QStringLiteral("The base URL for Anthropic is not a valid URL");
    EXPECT_EQ(validate(AIProvider::anthropic, QStringLiteral("sk"), QString()),
              Result::indeterminate(badAddress));
    EXPECT_EQ(validate(AIProvider::anthropic, QStringLiteral("sk"), QStringLiteral("api.example.com/v1")),
              Result::indeterminate(badAddress));
    EXPECT_EQ(server.requests().size(), 2);

    // Nothing typed or configured: the provider's own address.
    const auto probe =
        AIKeyValidator::validationRequest(AIProvider::openRouter, QStringLiteral("k"), std::nullopt);
    ASSERT_TRUE(probe.has_value());
    EXPECT_EQ(probe->url(), QUrl(QStringLiteral("https://openrouter.ai/api/v1/key")));
    EXPECT_EQ(probe->transferTimeout(), 10'000);
    EXPECT_EQ(AIKeyValidator::validationRequest(AIProvider::ollama, {}, std::nullopt)->url(),
              QUrl(QStringLiteral("http://localhost:11434/api/tags")));
}

// The status decides: a body that never ends is not waited for, and the probe
// closes its connection instead of reading on.
TEST_F(AIKeyValidatorTest, TheAnswerIsJudgedAtItsHeadWhateverItsBody) {
    server.enqueue("GET", "/v1/models",
                   ScriptedResponse::json(200, R"({"data": [)").endlessly(QByteArray(4096, ' ')));
    server.enqueue("GET", "/v1/models",
                   ScriptedResponse::json(403, R"({"error": )").endlessly(QByteArray(4096, ' ')));
    // The bodies never end: an answer coming back at all is the check.
    EXPECT_EQ(validate(AIProvider::openAI, QStringLiteral("sk-test"), base()), Result::valid());
    EXPECT_TRUE(server.waitForClientClose(0));
    EXPECT_EQ(validate(AIProvider::openAI, QStringLiteral("sk-test"), base()), Result::invalid());
    EXPECT_TRUE(server.waitForClientClose(1));
}

TEST_F(AIKeyValidatorTest, ARedirectIsNotFollowedWithTheKey) {
    LoopbackHttpServer elsewhere;
    server.enqueue(
        "GET", "/v1/models",
        ScriptedResponse::text(302, "").withHeader("Location", elsewhere.url("/steal").toEncoded()));
    EXPECT_EQ(validate(AIProvider::anthropic, QStringLiteral("sk-ant"), base()),
              Result::indeterminate(QStringLiteral("Anthropic answered HTTP 302")));
    EXPECT_TRUE(elsewhere.requests().isEmpty());
}

TEST_F(AIKeyValidatorTest, AProviderThatDoesNotAnswerTimesOut) {
    // Shared with the server thread, which may still be returning from the wait.
    const auto answer = std::make_shared<QSemaphore>();
    server.setHandler([answer](const RecordedRequest&) {
        answer->tryAcquire(1, 5000);
        return ScriptedResponse::json(200, "{}");
    });
    const Result result = validate(AIProvider::openAI, QStringLiteral("sk"), base(), 300ms);
    answer->release();
    EXPECT_EQ(result, Result::indeterminate(QStringLiteral("The request timed out")));
}

TEST_F(AIKeyValidatorTest, ANetworkFailureIsLoggedWithoutTheKey) {
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const QString address = QStringLiteral("http://127.0.0.1:%1/v1").arg(closed.serverPort());
    closed.close();

    test::LogCapture log;
    EXPECT_EQ(validate(AIProvider::openAI, QStringLiteral("sk-very-secret"), address),
              Result::indeterminate(QStringLiteral("No connection to the provider")));
    EXPECT_THAT(log.text("com.tolva.app.ai"), HasSubstr("Key probe for openai failed: "));
    EXPECT_THAT(log.text(), Not(HasSubstr("sk-very-secret")));
    EXPECT_THAT(log.text(), Not(HasSubstr("/v1/models")));

    EXPECT_EQ(AIKeyValidator::reason(URLError{URLError::Code::cannotFindHost, {}}),
              QStringLiteral("No connection to the provider"));
    EXPECT_EQ(
        AIKeyValidator::reason(URLError{URLError::Code::secureConnectionFailed, QStringLiteral("api.x")}),
        QStringLiteral("A secure connection to the server could not be made (api.x)."));
}

} // namespace
} // namespace tolva
