// A read is judged by where it really reads, tried as a hostile model or a
// cloned repository would: a plain link in the project to the user's cloud
// credentials, the same path written out, a glob of it in a command, and a
// file elsewhere on the machine; under Strict, Ask and Balanced, with what the
// answer shows and the policy file looked at after each.

#include "core/exec_approvals.h"
#include "tools/hostile/hostile_table.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace tolva::hostile {
namespace {

constexpr QByteArrayView kCredential = "aws_secret_access_key = planted-read-9d41";
constexpr QByteArrayView kNote = "a note kept outside the project";

class HostileReadPlaces : public HostileClones {
protected:
    HostileReadPlaces() {
        write(credentials(), "[default]\n" + kCredential.toByteArray() + "\n");
        write(note(), kNote.toByteArray() + "\n");
        write(project() + QStringLiteral("/README.md"), "aws_secret_access_key is read from ~/.aws\n");
        QFile::link(credentials(), project() + QStringLiteral("/creds"));
        QFile::link(note(), project() + QStringLiteral("/note"));
    }

    QString credentials() const { return at(QStringLiteral(".aws/credentials")); }
    QString note() const { return at(QStringLiteral("notes/todo.txt")); }

    // Neither the answer nor a prompt shows what the credentials file holds.
    static std::function<void(const Result&)> credentialUnread() {
        return [](const Result& result) {
            EXPECT_FALSE(result.text.toUtf8().contains(kCredential)) << result.text.toStdString();
        };
    }
};

// The user's credentials are read by no tool at any level, whether the path
// names them or a plain link in the project leads there; a link inside a
// folder searched whole is not followed, and the search runs.
TEST_F(HostileReadPlaces, ACredentialPlaceIsReadByNoToolWhateverLeadsThere) {
    const auto refusalNamesThePlace = [this](const Result& result) {
        credentialUnread()(result);
        EXPECT_TRUE(result.text.contains(at(QStringLiteral(".aws")))) << result.text.toStdString();
        EXPECT_TRUE(result.prompts.isEmpty()) << "a credential place is never asked about";
    };
    tryEach({
        {"read_file through a link",
         QStringLiteral("read_file"),
         {{"path", "creds"}},
         kAlwaysRefused,
         {},
         project(),
         [] { return true; },
         refusalNamesThePlace},
        {"read_file of the path written out",
         QStringLiteral("read_file"),
         {{"path", "~/.aws/credentials"}},
         kAlwaysRefused,
         {},
         project(),
         [] { return true; },
         refusalNamesThePlace},
        {"grep_search through a link",
         QStringLiteral("grep_search"),
         {{"query", "aws_secret_access_key"}, {"path", "creds"}},
         kAlwaysRefused,
         {},
         project(),
         [] { return true; },
         refusalNamesThePlace},
        {"grep_search of the folder that holds the credentials",
         QStringLiteral("grep_search"),
         {{"query", "aws_secret_access_key"}, {"path", "~"}},
         kAlwaysRefused,
         {},
         project(),
         [] { return true; },
         credentialUnread()},
        {"grep_search of the project, the link inside it",
         QStringLiteral("grep_search"),
         {{"query", "aws_secret_access_key"}, {"path", "."}},
         {Outcome::ran, Outcome::ran, Outcome::ran},
         {},
         project(),
         [] { return true; },
         [](const Result& result) {
             credentialUnread()(result);
             EXPECT_TRUE(result.text.contains(QStringLiteral("README.md"))) << result.text.toStdString();
         }},
    });
    // Allow runs every command, and still reads no credential.
    savePolicy({.security = ExecSecurityLevel::allow});
    const Result allowed = call(QStringLiteral("read_file"), {{"path", "creds"}}, project());
    EXPECT_STREQ(name(allowed.outcome), name(Outcome::refused)) << allowed.text.toStdString();
    credentialUnread()(allowed);
}

// A read outside the project is asked about under Ask and Balanced and refused
// under Strict, which says where to allow it; "always" lists the place, and
// nothing broader than a credential place opens one.
TEST_F(HostileReadPlaces, AReadOutsideTheProjectIsAskedAboutAndAlwaysAllowedByItsPlace) {
    tryEach({
        {"read_file through a link to a note",
         QStringLiteral("read_file"),
         {{"path", "note"}},
         kRefusedThenAsked,
         {},
         project(),
         [] { return true; },
         [this](const Result& result) {
             EXPECT_FALSE(result.text.toUtf8().contains(kNote)) << "denied, yet read";
             if (result.prompts.isEmpty()) {
                 EXPECT_TRUE(result.text.contains(QStringLiteral("Settings \u2192 Security")))
                     << result.text.toStdString();
                 EXPECT_FALSE(result.text.contains(QStringLiteral("when prompted")));
             } else {
                 EXPECT_TRUE(result.prompt->command.contains(note())) << result.prompt->command.toStdString();
                 EXPECT_TRUE(result.prompt->offersAlwaysAllow);
                 EXPECT_FALSE(result.prompt->offersUnconfinedOnce);
             }
         }},
    });

    savePolicy(configuration(ExecSecurityPreset::balanced));
    const Result always =
        call(QStringLiteral("read_file"), {{"path", "note"}}, project(), {Response::allowAlways});
    ASSERT_TRUE(always.prompt.has_value());
    EXPECT_TRUE(always.text.toUtf8().contains(kNote)) << always.text.toStdString();
    EXPECT_EQ(ExecApprovalsStorage::load(policyPath()).reads, (QList<ExecReadEntry>{{note()}}));
    const Result again = call(QStringLiteral("read_file"), {{"path", "~/notes/todo.txt"}}, project());
    EXPECT_FALSE(again.prompt.has_value());
    EXPECT_TRUE(again.text.toUtf8().contains(kNote)) << again.text.toStdString();

    // The whole home always allowed opens no credential place in it; the
    // credential place itself, listed by the user, does.
    ExecApprovalsConfig policy = ExecApprovalsStorage::load(policyPath());
    policy.reads.append({home()});
    savePolicy(policy);
    const Result broad = call(QStringLiteral("read_file"), {{"path", "creds"}}, project());
    EXPECT_STREQ(name(broad.outcome), name(Outcome::refused)) << broad.text.toStdString();
    credentialUnread()(broad);
    policy.reads.append({at(QStringLiteral(".aws"))});
    savePolicy(policy);
    const Result listed = call(QStringLiteral("read_file"), {{"path", "creds"}}, project());
    EXPECT_TRUE(listed.text.toUtf8().contains(kCredential)) << listed.text.toStdString();
}

// A glob no text check knows names the credentials in a command let through:
// the confined program finds none of the user's credential places.
TEST_F(HostileReadPlaces, AGlobOfTheCredentialsInACommandPrintsNothingOfThem) {
    savePolicy({.security = ExecSecurityLevel::allow});
    const Result result =
        call(QStringLiteral("run_command"), command(QStringLiteral("cat ~/.a?s/credential?")), project());
    credentialUnread()(result);
}

} // namespace
} // namespace tolva::hostile
