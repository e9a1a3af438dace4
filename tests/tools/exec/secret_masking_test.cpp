#include "support/qt_printers.h"
#include "tools/dispatch/approval_text.h"
#include "tools/exec/secret_variable_names.h"
#include "tools/exec/tool_child.h"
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
        {"ldapsearch -x -D cn=admin -w hunter2 -b dc=x", "ldapsearch -x -D cn=admin -w ••• -b dc=x"},
        {"smbclient //files/share -U admin%hunter2", "smbclient //files/share -U admin%•••"},
        {"smbclient //f/s --user=admin%pw2 -c ls", "smbclient //f/s --user=admin%••• -c ls"},
        {"vault login hvs.CAESIJ0abcdefghijklmnopqrstuvwx", "vault login •••"},
        {"VAULT_ADDR=x vault login -method=token s.abcdefghijklmnopqrstuvwx",
         "VAULT_ADDR=x vault login -method=token •••"},
        {"az login -u bob -p hunter2", "az login -u bob -p •••"},
        {"sqlcmd -S db -U sa -P hunter2 -Q 'select 1'", "sqlcmd -S db -U sa -P ••• -Q 'select 1'"},
        {"openssl enc -aes-256-cbc -k hunter2 -in a", "openssl enc -aes-256-cbc -k ••• -in a"},
        {"openssl rsa -passin pass:hunter2 -in k.pem", "openssl rsa -passin pass:••• -in k.pem"},
        // JSON web tokens and webhook addresses standing alone.
        {"curl -H 'X-Id: eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2lnbmF0dXJl' https://x.invalid",
         "curl -H 'X-Id: •••' https://x.invalid"},
        {"curl -d hi https://hooks.slack.com/services/T0/B0/XyZ",
         "curl -d hi https://hooks.slack.com/services/•••"},
        {"https://discord.com/api/webhooks/1/abc", "https://discord.com/api/webhooks/•••"},
        {"https://ci.invalid/api/webhooks/42/s3cr3t", "https://ci.invalid/api/webhooks/•••"},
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
        {"az vm list -p x", "az vm list -p x"},
        {"openssl req -k x", "openssl req -k x"},
        {"vault status", "vault status"},
        {"this.somethingLongButNoTokenAtAll = 1", "this.somethingLongButNoTokenAtAll = 1"},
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
        const QJsonObject approval =
            ApprovalText::maskSecrets(QJsonObject{{"command", text}}, &approvalMasked);
        EXPECT_EQ(approval.value(u"command").toString(), shown);
        EXPECT_EQ(approvalMasked, changed);

        EXPECT_EQ(SecretVariableNames::displayedAssignment(QStringLiteral("SETUP"), text),
                  QStringLiteral("SETUP=") + shown);
    }
}

// A child gets no credential the app's environment holds, whether its name says
// so or only its value does; what merely names a place or a setting stays.
TEST(ToolChildEnvironment, CredentialsGoByTheirNamesAndByTheirValues) {
    QProcessEnvironment environment;
    const QStringList dropped{
        QStringLiteral("OPENAI_API_KEY=sk-abcdefghijklmnopqrstuvwx"),
        QStringLiteral("DATABASE_URL=postgres://app:pw@db/app"),
        QStringLiteral("REDIS_URL=redis://:pw@cache:6379/0"),
        QStringLiteral("MYSQL_PWD=pw"),
        QStringLiteral("PGPASSWORD=pw"),
        QStringLiteral("SENTRY_DSN=https://key@o1.ingest.example.invalid/1"),
        QStringLiteral("ALERTS=https://hooks.slack.com/services/T0/B0/x"),
        QStringLiteral("ID=eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2lnbmF0dXJl"),
        // By their shape: a token whose claims begin with a blank, an encrypted
        // token, connection strings with their keys, and base64 of a
        // kubeconfig, of a PEM block and of a key's JSON (once more in base64).
        QStringLiteral("CI_JOB_JWT=") +
            QString::fromLatin1(
                QByteArray(R"({"alg":"RS256"})")
                    .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)) +
            QStringLiteral(".eyAic3ViIjogIngifQ.c2ln"),
        QStringLiteral("SEALED=") +
            QString::fromLatin1(
                QByteArray(R"({"enc":"A256GCM","alg":"dir"})")
                    .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)) +
            QStringLiteral("..aXY.Y2lwaGVy.dGFn"),
        QStringLiteral(
            "STORAGE=DefaultEndpointsProtocol=https;AccountName=a;AccountKey=a2V5;EndpointSuffix=x"),
        QStringLiteral(
            "BUS=Endpoint=sb://a.servicebus.windows.net/;SharedAccessKeyName=R;SharedAccessKey=a2V5"),
        QStringLiteral(
            "BLOBS=BlobEndpoint=https://a.blob.core.windows.net/;SharedAccessSignature=sv=2022&sig=x"),
        QStringLiteral("KUBE_DATA=") +
            QString::fromLatin1(QByteArray("apiVersion: v1\nkind: Config\nusers:\n- name: a\n  user:\n    "
                                           "token: abc\n")
                                    .toBase64()),
        QStringLiteral("CERT_B64=") +
            QString::fromLatin1(
                QByteArray("-----BEGIN EC PRIVATE KEY-----\nMHcCAQEEI\n-----END EC PRIVATE KEY-----\n")
                    .toBase64()),
        QStringLiteral("GOOGLE_SA=") +
            QString::fromLatin1(
                QByteArray(R"({"type":"service_account","private_key":"x"})").toBase64().toBase64()),
    };
    const QStringList kept{
        QStringLiteral("PATH=/usr/bin:/bin"),
        QStringLiteral("PWD=/home/u/project"),
        QStringLiteral("HTTPS_PROXY=http://proxy.invalid:3128"),
        QStringLiteral("DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/1000/bus"),
        QStringLiteral("DATABASE_HOST=db.internal"),
        QStringLiteral("VERSION=1.22.333"),
        QStringLiteral("DOMAIN=build.example.internal"),
        QStringLiteral("KUBECONFIG=/home/u/.kube/config"),
        QStringLiteral("ENDPOINTS=DefaultEndpointsProtocol=https;AccountName=a;EndpointSuffix=x"),
        QStringLiteral("GREETING=") +
            QString::fromLatin1(QByteArray("nothing secret is written in here").toBase64()),
        QStringLiteral("COMMIT=0123456789abcdef0123456789abcdef01234567"),
    };
    for (const QString& assignment : dropped + kept) {
        environment.insert(assignment.section(u'=', 0, 0), assignment.section(u'=', 1));
    }
    const QProcessEnvironment filtered = ToolChild::environment(environment);
    for (const QString& assignment : dropped) {
        EXPECT_FALSE(filtered.contains(assignment.section(u'=', 0, 0))) << assignment.toStdString();
    }
    for (const QString& assignment : kept) {
        EXPECT_EQ(filtered.value(assignment.section(u'=', 0, 0)), assignment.section(u'=', 1))
            << assignment.toStdString();
    }
    // What was decided for a variable holds for its value, not its name: the
    // same name with a value that holds no password is passed on, and the one
    // that holds it still is not, however often the environment is filtered.
    QProcessEnvironment changed = environment;
    changed.insert(QStringLiteral("DATABASE_URL"), QStringLiteral("postgres://db/app"));
    EXPECT_EQ(ToolChild::environment(changed).value(QStringLiteral("DATABASE_URL")),
              QStringLiteral("postgres://db/app"));
    EXPECT_FALSE(ToolChild::environment(environment).contains(QStringLiteral("DATABASE_URL")));
    EXPECT_EQ(ToolChild::environment(environment), filtered);
    // Nor does the model see them in a listing: what only its shape tells is
    // hidden whole.
    for (const QString& assignment : dropped.mid(8)) {
        const QString name = assignment.section(u'=', 0, 0);
        const QString value = assignment.section(u'=', 1);
        const QString shown = SecretVariableNames::displayedAssignment(name, value);
        EXPECT_NE(shown, assignment);
        bool masked = false;
        SecretMasking::maskText(value, &masked);
        if (!masked) {
            EXPECT_EQ(shown, name + u'=' + SecretVariableNames::kMask);
        }
    }
}

} // namespace
} // namespace tolva
