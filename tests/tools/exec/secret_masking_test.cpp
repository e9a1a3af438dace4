#include "support/qt_printers.h"
#include "tools/dispatch/approval_text.h"
#include "tools/exec/secret_variable_names.h"
#include "tools/secret_masking.h"

#include <QJsonObject>

#include <gtest/gtest.h>

#include <string_view>

namespace tolva {
namespace {

// Every form of secret written inside a text, as an approval text shows it and as
// the environment listing shows a variable that holds it: both mask with the
// same helper.
TEST(SecretMasking, SecretsWrittenInsideTextsAreMaskedAndOrdinaryTextStays) {
    struct Case {
        const char* text;
        const char* shown;
    };
    const Case cases[] = {
        // URL user information, with and without a colon, and key parameters.
        {"https://bob:pa55@host.invalid/x?api_key=k-9&page=2&sig=abc",
         "https://bob:•••@host.invalid/x?api_key=•••&page=2&sig=•••"},
        {"postgres://app:hunter2@db:5432/shop", "postgres://app:•••@db:5432/shop"},
        {"redis://:pw@cache:6379/0", "redis://:•••@cache:6379/0"},
        {"git clone https://ghp_abc123@github.com/o/r.git", "git clone https://•••@github.com/o/r.git"},
        // Credentials and header lines.
        {"curl -H 'Authorization: Bearer tk-77' https://x.invalid",
         "curl -H 'Authorization: •••' https://x.invalid"},
        {"curl -H \"X-Api-Key: k1\" -u x", "curl -H \"X-Api-Key: •••\" -u x"},
        {"wget --header=Bearer\tabc.def", "wget --header=Bearer\t•••"},
        {"Basic dXNlcjpwYXNz", "Basic •••"},
        // Secret variables and options.
        {"GITHUB_TOKEN=ghp_1 DB_PASSWORD='a b' make", "GITHUB_TOKEN=••• DB_PASSWORD=••• make"},
        {"mysql --password=hunter2 -u root", "mysql --password=••• -u root"},
        {"tool --api-key \"k 2\" --verbose", "tool --api-key ••• --verbose"},
        // The password options of programs that take one.
        {"mysql -uroot -phunter2 shop", "mysql -uroot -p••• shop"},
        {"mysqldump -p hunter2 --all-databases", "mysqldump -p ••• --all-databases"},
        {"/usr/bin/mariadb -p'pa ss' -h db", "/usr/bin/mariadb -p'•••' -h db"},
        {"cd /srv && sudo mysql -h db -p\"s3 cret\"", "cd /srv && sudo mysql -h db -p\"•••\""},
        {"sshpass -p 's3cret' ssh deploy@host uptime", "sshpass -p '•••' ssh deploy@host uptime"},
        {"sshpass -ps3cret scp a host:", "sshpass -p••• scp a host:"},
        {"zip -P pw archive.zip notes.txt", "zip -P ••• archive.zip notes.txt"},
        {"7z x -pmoon backup.7z", "7z x -p••• backup.7z"},
        {"redis-cli -a pw ping", "redis-cli -a ••• ping"},
        {"curl -u bob:pa55 https://x.invalid", "curl -u bob:••• https://x.invalid"},
        {"curl -ubob:pa55 --user=eve:pw2 https://x.invalid",
         "curl -ubob:••• --user=eve:••• https://x.invalid"},
        {"curl --user 'bob:pa 55' https://x.invalid", "curl --user 'bob:•••' https://x.invalid"},
        {"docker login -p hunter2 -u bob registry.invalid", "docker login -p ••• -u bob registry.invalid"},
        {"podman --log-level=info login -phunter2 quay.invalid",
         "podman --log-level=info login -p••• quay.invalid"},
        {"export OPENAI=sk-proj-abcdefghijklmnop0123", "export OPENAI=sk-proj-•••"},
        {"curl https://x.invalid -d sk-ant-api03-abcdefghijklmnopqrst",
         "curl https://x.invalid -d sk-ant-•••"},
        {"gh auth login ghp_abcdefghijklmnopqrstuvwxyz012345", "gh auth login ghp_•••"},
        {"aws configure set x AKIAIOSFODNN7EXAMPLE", "aws configure set x AKIA•••"},
        {"slack xoxb-1234567890-abcdefghij", "slack xoxb-•••"},
        // JSON bodies with secret-named members, as written and escaped.
        {R"(curl -d '{"user":"bob","password":"hunter2","client_secret":"cs-1"}' https://x.invalid)",
         R"(curl -d '{"user":"bob","password":"•••","client_secret":"•••"}' https://x.invalid)"},
        {R"(curl -d "{\"api_key\":\"k-1\",\"n\":1}" https://x.invalid)",
         R"(curl -d "{\"api_key\":\"•••\",\"n\":1}" https://x.invalid)"},
        {R"({"access_token": "a\"b", "scope": "read"})", R"({"access_token": "•••", "scope": "read"})"},
        // PEM blocks, whole or cut off.
        {"-----BEGIN RSA PRIVATE KEY-----\nMIIEow\nIBAAK\n-----END RSA PRIVATE KEY-----\n",
         "-----BEGIN RSA PRIVATE KEY-----•••-----END RSA PRIVATE KEY-----\n"},
        {"key: -----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1r",
         "key: -----BEGIN OPENSSH PRIVATE KEY-----•••"},
        // Ordinary words that merely look like the patterns stay as they are.
        {"git commit -m 'refresh token handling'", "git commit -m 'refresh token handling'"},
        {"author=bob design=flat basic setup", "author=bob design=flat basic setup"},
        {"--password-file ~/.pw", "--password-file ~/.pw"},
        {"mysql -p -h db shop", "mysql -p -h db shop"},
        {"ls -pla /tmp && grep -p x", "ls -pla /tmp && grep -p x"},
        {"curl -u bob https://x.invalid", "curl -u bob https://x.invalid"},
        {"docker run -u 1000:1000 image", "docker run -u 1000:1000 image"},
        {"docker run -p 8080:80 image", "docker run -p 8080:80 image"},
        {"risk-assessment-document-final task-abcdefghijklmnopqrst",
         "risk-assessment-document-final task-abcdefghijklmnopqrst"},
        {R"({"author":"bob","tokens":3})", R"({"author":"bob","tokens":3})"},
        {"mailto:bob@example.invalid https://example.invalid/a@b",
         "mailto:bob@example.invalid https://example.invalid/a@b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const QString text = QString::fromUtf8(c.text);
        const QString shown = QString::fromUtf8(c.shown);
        const bool changed = std::string_view(c.text) != std::string_view(c.shown);

        bool masked = false;
        EXPECT_EQ(SecretMasking::maskText(text, &masked), shown);
        EXPECT_EQ(masked, changed);

        bool approvalMasked = false;
        const QJsonObject approval = ApprovalText::maskSecrets(QJsonObject{{"command", text}}, &approvalMasked);
        EXPECT_EQ(approval.value(u"command").toString(), shown);
        EXPECT_EQ(approvalMasked, changed);

        EXPECT_EQ(SecretVariableNames::displayedAssignment(QStringLiteral("SETUP"), text),
                  QStringLiteral("SETUP=") + shown);
    }
}

} // namespace
} // namespace tolva
