/*
 * Checks the listing of environment variables and the rule for which names look secret. The
 * executor gets a function that supplies the environment, so the tests use made-up variables and
 * not those of the machine they run on. Values are hidden in two ways: completely when the name
 * looks secret, and in part when an ordinary value carries credentials in a URL.
 */
#include "support/qt_printers.h"
#include "tools/exec/environment_list_executor.h"
#include "tools/exec/secret_variable_names.h"

#include <QCoroTask>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace tolva {
namespace {

// PATH and path are two variables here, as names are case-sensitive on Unix. The value of
// NODE_PATH holds an "=" of its own, which has to come through unchanged.
QProcessEnvironment sampleEnvironment() {
    QProcessEnvironment environment;
    const std::pair<const char*, const char*> variables[] = {
        {"PATH", "/usr/bin"},
        {"path", "lower"},
        {"HOME", "/h"},
        {"OPENAI_API_KEY", "sk-123"},
        {"GITHUB_TOKEN", "ghp_1"},
        {"db_password", "hunter2"},
        {"Session_Id", "abc"},
        {"AWS_SECRET_ACCESS_KEY", "x"},
        {"MY_CREDENTIALS", "y"},
        {"HTTP_COOKIE", "z=1"},
        {"PRIVATE_THING", "p"},
        {"GH_AUTH", "q"},
        {"EMPTY_SECRET", ""},
        {"editor", "vim"},
        {"NODE_ENV", "dev"},
        {"NODE_PATH", "/n=m"},
    };
    for (const auto& [name, value] : variables) {
        environment.insert(QString::fromLatin1(name), QString::fromLatin1(value));
    }
    return environment;
}

QString listEnv(const QJsonObject& arguments) {
    // The function itself is passed, not its result, so the executor asks for the environment when
    // it needs it.
    ListEnvExecutor executor(sampleEnvironment);
    return QCoro::waitFor(executor.execute(arguments, ToolContext{}));
}

TEST(ListEnv, SortsByNameRegardlessOfCaseAndMasksSecretLookingValues) {
    // The mask has eight characters whatever the value's length, so "x" and "sk-123" look alike.
    // An empty secret is shown empty. PATH and path are equal when case is ignored, and the
    // upper-case one comes first.
    EXPECT_EQ(listEnv({}), QStringLiteral("AWS_SECRET_ACCESS_KEY=********\n"
                                          "db_password=********\n"
                                          "editor=vim\n"
                                          "EMPTY_SECRET=\n"
                                          "GH_AUTH=********\n"
                                          "GITHUB_TOKEN=********\n"
                                          "HOME=/h\n"
                                          "HTTP_COOKIE=********\n"
                                          "MY_CREDENTIALS=********\n"
                                          "NODE_ENV=dev\n"
                                          "NODE_PATH=/n=m\n"
                                          "OPENAI_API_KEY=********\n"
                                          "PATH=/usr/bin\n"
                                          "path=lower\n"
                                          "PRIVATE_THING=********\n"
                                          "Session_Id=********"));
}

TEST(ListEnv, APrefixKeepsTheNamesThatBeginWithItExactly) {
    EXPECT_EQ(listEnv({{"prefix", "NODE"}}), QStringLiteral("NODE_ENV=dev\nNODE_PATH=/n=m"));
    // The prefix is compared with case although the sorting ignores it. No match gives an empty
    // answer, not an error.
    EXPECT_EQ(listEnv({{"prefix", "node"}}), QString());
    // Asking for a variable by its prefix does not lift the masking.
    EXPECT_EQ(listEnv({{"prefix", "OPENAI"}}), QStringLiteral("OPENAI_API_KEY=********"));
    EXPECT_EQ(listEnv({{"prefix", "ZZZ"}}), QString());
    // A prefix that is not text lists everything.
    EXPECT_EQ(listEnv({{"prefix", 3}}), listEnv({}));
    EXPECT_EQ(listEnv({{"prefix", ""}}), listEnv({}));
}

TEST(ListEnv, CredentialsInsideOrdinaryValuesAreMaskedToo) {
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("DATABASE_URL"), QStringLiteral("postgres://app:hunter2@db:5432/shop"));
    environment.insert(QStringLiteral("GIT_REMOTE"), QStringLiteral("https://ghp_abc@github.com/o/r.git"));
    environment.insert(QStringLiteral("HTTPS_PROXY"), QStringLiteral("http://proxy.invalid:3128"));
    // The lambda holds its own copy of the environment.
    ListEnvExecutor executor([environment] { return environment; });
    // None of these names looks secret, so the masking works on the value. With user and password
    // only the password is hidden; a lone part before the "@" is hidden whole, as it may be a
    // token. The proxy has a colon before its port but no "@", so it stays readable.
    EXPECT_EQ(QCoro::waitFor(executor.execute({}, ToolContext{})),
              QStringLiteral("DATABASE_URL=postgres://app:•••@db:5432/shop\n"
                             "GIT_REMOTE=https://•••@github.com/o/r.git\n"
                             "HTTPS_PROXY=http://proxy.invalid:3128"));
}

TEST(SecretVariableNames, NamesHoldingASecretWordInAnyCaseLookSecret) {
    // The word may stand anywhere in the name, so harmless variables are caught too:
    // KEYBOARD_LAYOUT holds KEY and XAUTHORITY holds AUTH. Hiding too much is the accepted side of
    // this rule.
    for (const char* name : {"API_KEY", "apikey", "KEYBOARD_LAYOUT", "ACCESS_TOKEN", "client_secret",
                             "PGPASSWORD", "PASSWD", "GOOGLE_APPLICATION_CREDENTIALS", "XAUTHORITY", "auth",
                             "COOKIE_JAR", "DBUS_SESSION_BUS_ADDRESS", "SSH_PRIVATE"}) {
        EXPECT_TRUE(SecretVariableNames::looksSecret(QString::fromLatin1(name))) << name;
    }
    // PWD must stay visible although it resembles PASSWD, and an empty name is not secret.
    for (const char* name :
         {"PATH", "HOME", "LANG", "TERM", "SHELL", "PWD", "EDITOR", "USER", "DISPLAY", ""}) {
        EXPECT_FALSE(SecretVariableNames::looksSecret(QString::fromLatin1(name))) << name;
    }
}

} // namespace
} // namespace tolva
