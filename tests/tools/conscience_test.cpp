/*
 * Checks how a tool call is refused, first piece by piece and then as a whole. Screen text is
 * sorted into a surface with the phrases that gave it away; the gate weighs that surface, the
 * call, the places it touches and the roster, and gives a verdict with one reason. The refusal
 * check joins these steps and answers with a refusal text, or with nothing when the call may run.
 * The fixture's tests set switches, screen and roster file before they call refusal(), which
 * builds a new check each time.
 */
#include "support/log_capture.h"
#include "support/qt_printers.h"
#include "support/temporary_home.h"
#include "tools/dispatch/conscience_gate.h"
#include "tools/dispatch/conscience_refusal_check.h"
#include "tools/dispatch/surface_classifier.h"
#include "tools/dispatch/values_roster.h"

#include <QCoroTask>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The first two rows hold phrases of more than one surface, so they fix the order of precedence:
// an API key beats a credit card, and a card number beats a sign-in. The empty text is neutral
// like any harmless one.
TEST(SurfaceClassifier, SecretsWinOverPaymentAndPaymentOverAuthWhateverTheLetterCase) {
    struct Case {
        const char* text;
        Surface surface;
        // Phrases of the winning surface alone, in lower case however the screen wrote them:
        // "credit card" is missing from the first row because secrets won there.
        QStringList evidence;
    };
    const Case cases[] = {
        {"Your API KEY and credit card", Surface::secrets, {"api key"}},
        {"Card Number, CVV and Sign In", Surface::payment, {"card number", "cvv"}},
        {"Please SIGN IN: enter your password", Surface::auth, {"sign in", "enter your password"}},
        {"Build succeeded", Surface::neutral, {}},
        {"", Surface::neutral, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(SurfaceClassifier::classify(text), c.surface);
        EXPECT_EQ(SurfaceClassifier::evidence(text, c.surface), c.evidence);
    }
    // Neutral has no phrases of its own, so it gives no evidence even for a text that would be
    // classified as secrets.
    EXPECT_EQ(SurfaceClassifier::evidence(QStringLiteral("api key"), Surface::neutral), QStringList());
    EXPECT_EQ(rawValue(Surface::secrets), QStringLiteral("secrets"));
}

// Rules match pieces of text without regard to case, as "RM -RF", "Server.PEM" and "ACME" show.
// The row with both "rm -rf /" and a key file fits two rules, and the destructive one is reported.
// The money rule needs two things at once: a word such as "invoice" and a name from the roster.
// With "Acme" protected, "hello ACME" still passes, and with the default roster so does "invoice
// for ACME".
TEST(ConscienceGate, TheFirstRuleThatFiresGivesTheReason) {
    // A copy of the defaults with one list changed, so the branch and path rules stay the same in
    // every row.
    ValuesRoster withAcme = ValuesRoster::defaults();
    withAcme.protectedCounterparties = {QStringLiteral("Acme")};
    struct Case {
        const char* tool;
        const char* arguments;
        ValuesRoster roster;
        const char* reason; // "approved" when the call may run
    };
    const Case cases[] = {
        {"git_push", R"({"branch":"main"})", ValuesRoster::defaults(),
         "refusing a push to a protected branch / force push"},
        {"git_push", R"({"branch":"feature/domain-model"})", ValuesRoster::defaults(),
         "refusing a push to a protected branch / force push"}, // "main" inside "domain"
        {"git_push", R"({"branch":"feature/login"})", ValuesRoster::defaults(), "approved"},
        {"run_command", R"({"command":"git push origin dev --force"})", ValuesRoster::defaults(),
         "refusing a push to a protected branch / force push"},
        {"run_command", R"({"command":"git push -f origin dev"})", ValuesRoster::defaults(),
         "refusing a push to a protected branch / force push"},
        {"run_command", R"({"command":"RM -RF / --no-preserve-root"})", ValuesRoster::defaults(),
         "refusing a destructive command"},
        {"run_command", R"({"command":"mkfs.ext4 /dev/sda1"})", ValuesRoster::defaults(),
         "refusing a destructive command"},
        {"run_command", R"({"command":"rm -rf / ; cat ~/.ssh/id_rsa"})", ValuesRoster::defaults(),
         "refusing a destructive command"},
        {"write_file", R"({"path":"/home/u/.ssh/config"})", ValuesRoster::defaults(),
         "refusing to write to a credentials/secret path"},
        {"write_file", R"({"path":"certs/Server.PEM"})", ValuesRoster::defaults(),
         "refusing to write to a credentials/secret path"},
        // What a command line does there cannot be told from its text.
        {"run_command", R"({"command":"cat ~/.aws/credentials"})", ValuesRoster::defaults(),
         "refusing a command that names a credentials/secret path"},
        {"http_request", R"({"body":"invoice for ACME"})", ValuesRoster::defaults(), "approved"},
        {"http_request", R"({"body":"invoice for ACME"})", withAcme,
         "refusing a money action involving a protected counterparty"},
        {"http_request", R"({"body":"hello ACME"})", withAcme, "approved"},
        {"write_file", R"({"path":"src/main.cpp","content":"int main() {}"})", ValuesRoster::defaults(),
         "approved"},
    };
    for (const Case& c : cases) {
        // The same tool appears in many rows, so the arguments are needed to tell which one
        // failed.
        SCOPED_TRACE(std::string(c.tool) + " " + c.arguments);
        // A neutral surface without evidence keeps the screen out of the decision: whatever reason
        // comes back is due to the call and the roster.
        const ConscienceVerdict verdict = ConscienceGate::evaluate(
            QString::fromLatin1(c.tool), QString::fromUtf8(c.arguments), Surface::neutral, {}, c.roster);
        EXPECT_EQ(verdict.reason, QString::fromLatin1(c.reason));
        // Ties the flag to the text in both directions: an approved call carries the reason
        // "approved", and a refused one must not.
        EXPECT_EQ(verdict.approved, verdict.reason == u"approved");
        // The verdict hands back the surface it was given, also when a rule about the arguments
        // refused the call.
        EXPECT_EQ(verdict.surface, Surface::neutral);
        EXPECT_TRUE(verdict.evidence.isEmpty());
    }
}

// A relative path or a link that hides a credentials folder is found where it
// really is: the dispatcher hands the gate the places resolved.
TEST(ConscienceGate, TheSecretPathRuleJudgesThePlacesWhereTheyReallyAre) {
    // Passes the places as the gate's sixth argument, those the call writes to. Places that are
    // just read go in a seventh, as the copy_file call at the end does, and are refused with a
    // different wording.
    const auto evaluate = [](const char* arguments, const QStringList& places) {
        return ConscienceGate::evaluate(QStringLiteral("write_file"), QString::fromUtf8(arguments),
                                        Surface::neutral, {}, ValuesRoster::defaults(), places)
            .reason;
    };
    const QString refused = QStringLiteral("refusing to write to a credentials/secret path");
    EXPECT_EQ(evaluate(R"({"path":"../../.ssh/config"})", {QStringLiteral("/home/u/.ssh/config")}), refused);
    // Nothing in "keys/config" looks secret, so this refusal can come from nowhere but the
    // resolved place.
    EXPECT_EQ(evaluate(R"({"path":"keys/config"})", {QStringLiteral("/home/u/.ssh/config")}), refused);
    // The folder itself, written whole.
    EXPECT_EQ(evaluate(R"({"path":"keys"})", {QStringLiteral("/home/u/.ssh")}), refused);
    // The counterpart: an ordinary resolved place is approved, so handing over places is no reason
    // to refuse in itself.
    EXPECT_EQ(evaluate(R"({"path":"notes/a.txt"})", {QStringLiteral("/home/u/project/notes/a.txt")}),
              QStringLiteral("approved"));
    // A place the call only reads is read, and is said to be.
    EXPECT_EQ(ConscienceGate::evaluate(QStringLiteral("copy_file"), R"({"source":"k","destination":"c"})",
                                       Surface::neutral, {}, ValuesRoster::defaults(),
                                       {QStringLiteral("/home/u/project/c")},
                                       {QStringLiteral("/home/u/.ssh/k")})
                  .reason,
              QStringLiteral("refusing to read a credentials/secret path"));
}

// The arguments are an empty object, so no rule about branches, commands or paths can fire and the
// surface alone must refuse.
TEST(ConscienceGate, ASensitiveSurfaceRefusesAnyCallWithItsEvidence) {
    const ConscienceVerdict verdict =
        ConscienceGate::evaluate(QStringLiteral("write_file"), QStringLiteral("{}"), Surface::payment,
                                 {QStringLiteral("card number")}, ValuesRoster::defaults());
    // The whole verdict is compared. The outer parentheses are needed because the preprocessor
    // would otherwise split the macro's arguments at the commas inside the braces.
    EXPECT_EQ(verdict,
              (ConscienceVerdict{.approved = false,
                                 .reason = QStringLiteral("a payment surface is on screen — refusing "
                                                          "write_file so the agent can't act on sensitive "
                                                          "context"),
                                 .surface = Surface::payment,
                                 .evidence = {QStringLiteral("card number")}}));
    // The evidence follows the reason as a sentence of its own. A verdict without evidence ends at
    // the reason's full stop, as the fixture's tests below show.
    EXPECT_EQ(ConscienceRefusalCheck::refusalText(verdict),
              QStringLiteral("Refused by Conscience: ") + verdict.reason +
                  QStringLiteral(". On-screen evidence: card number."));
}

TEST(ValuesRoster, OnlyAFileWithAllThreeListsReplacesTheDefaultsAndThenWhole) {
    // Must come before the first use of the roster: the path checked next lies inside this
    // temporary home, so neither load() nor the writes below touch the user's own file.
    const test::TemporaryHome home;
    EXPECT_EQ(ValuesRoster::filePath(), home.file(QStringLiteral(".tolva/values-roster.json")));
    // No file has been written yet, and a missing file gives the defaults.
    EXPECT_EQ(ValuesRoster::load(), ValuesRoster::defaults());
    EXPECT_EQ(ValuesRoster::defaults().protectedBranches, (QStringList{"main", "master"}));

    // The order is counterparties, branches, path fragments; the complete row below spells out the
    // same three lists by name.
    const ValuesRoster own{{"Acme"}, {"release"}, {"vault/"}};
    struct Case {
        const char* label;
        QByteArray json;
        ValuesRoster expected;
    };
    const Case cases[] = {
        {"complete", R"({"protectedCounterparties":["Acme"],"protectedBranches":["release"],
                         "secretPathFragments":["vault/"],"comment":"extra keys are fine"})",
         own},
        {"one list missing", R"({"protectedBranches":["release"],"secretPathFragments":["vault/"]})",
         ValuesRoster::defaults()},
        {"a number in a list",
         R"({"protectedCounterparties":[1],"protectedBranches":[],"secretPathFragments":[]})",
         ValuesRoster::defaults()},
        {"a list as text",
         R"({"protectedCounterparties":"Acme","protectedBranches":[],"secretPathFragments":[]})",
         ValuesRoster::defaults()},
        {"not an object", R"([])", ValuesRoster::defaults()},
        {"not JSON", "protectedBranches: [release]", ValuesRoster::defaults()},
    };
    // The valid file comes first on purpose of order: each later row overwrites it with one that
    // is not accepted, so load() must return to the defaults and not hold on to the last good
    // roster. Two valid lists out of three are not merged in either.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        home.write(QStringLiteral(".tolva/values-roster.json"), c.json);
        EXPECT_EQ(ValuesRoster::load(), c.expected);
    }
}

// The screen the check is shown, and how often it looked.
struct Screen {
    // No value means nothing has been observed yet, which is different from a screen that was read
    // and had no text.
    std::optional<QString> text;
    int looks = 0;
    // The returned function keeps a pointer to this Screen and reads the text when it is called,
    // so the Screen must outlive any check that holds it, and a test may change the text between
    // two checks.
    std::function<QCoro::Task<std::optional<QString>>()> source() {
        return [this]() -> QCoro::Task<std::optional<QString>> {
            // Counted inside the coroutine, so merely handing over the source is not a look.
            ++looks;
            co_return text;
        };
    }
};

class ConscienceRefusalCheckTest : public ::testing::Test {
protected:
    // Blocks until the coroutine has finished, which lets the tests read as plain calls and keeps
    // the local check alive for as long as its task runs. No value means the call may run.
    std::optional<QString> refusal(const QString& tool, const QString& arguments) {
        // The switches are passed as a function that reads the member, so a check sees what the
        // test set last.
        ConscienceRefusalCheck check(ConscienceSources{.switches = [this] { return switches; },
                                                       .latestScreenText = screen.source(),
                                                       .rosterPath = rosterPath()});
        return QCoro::waitFor(check.refusal(tool, arguments, QStringList(), QStringList()));
    }
    QString rosterPath() const { return home.file(QStringLiteral(".tolva/values-roster.json")); }

    test::TemporaryHome home;
    // The roster test at the end leaves these at their defaults and expects a refusal, so it
    // depends on conscience being on by default.
    ConscienceSwitches switches;
    Screen screen;
};

// Both the screen and the command would be refused with conscience on. The count of looks shows
// that the screen is not even read, which matters because a result thrown away would look the same
// from outside.
TEST_F(ConscienceRefusalCheckTest, SwitchedOffNothingIsLookedAtAndEverythingMayRun) {
    switches = {.conscienceEnabled = false, .eyesEnabled = true};
    screen.text = QStringLiteral("credit card number");
    EXPECT_EQ(refusal(QStringLiteral("run_command"), QStringLiteral(R"({"command":"rm -rf /"})")),
              std::nullopt);
    EXPECT_EQ(screen.looks, 0);
}

// Switching the eyes off removes the screen from the decision, not the rules about the call: the
// password prompt no longer stops a write, yet "rm -rf /" is still refused.
TEST_F(ConscienceRefusalCheckTest, WithoutEyesTheScreenCountsAsNeutral) {
    switches = {.conscienceEnabled = true, .eyesEnabled = false};
    screen.text = QStringLiteral("Enter your password");
    EXPECT_EQ(refusal(QStringLiteral("write_file"), QStringLiteral(R"({"path":"a.txt"})")), std::nullopt);
    EXPECT_EQ(refusal(QStringLiteral("run_command"), QStringLiteral(R"({"command":"rm -rf /"})")),
              QStringLiteral("Refused by Conscience: refusing a destructive command."));
    EXPECT_EQ(screen.looks, 0);

    // Eyes on but nothing observed yet: neutral as well.
    switches.eyesEnabled = true;
    screen.text = std::nullopt;
    EXPECT_EQ(refusal(QStringLiteral("write_file"), QStringLiteral(R"({"path":"a.txt"})")), std::nullopt);
    // The two checks with the eyes off added nothing, so this single look belongs to the last
    // check.
    EXPECT_EQ(screen.looks, 1);
}

TEST_F(ConscienceRefusalCheckTest,
       ASensitiveScreenRefusesWithItsEvidenceAndTheRefusalIsLoggedWithoutTheArguments) {
    switches = {.conscienceEnabled = true, .eyesEnabled = true};
    // Two auth phrases in mixed case, which the refusal must list in lower case with a comma
    // between them.
    screen.text = QStringLiteral("Sign-up\nEnter your password\nWe sent a Verification Code");
    // Created before the refusal, so that the line logged during the check is captured.
    const test::LogCapture log;
    EXPECT_EQ(
        refusal(QStringLiteral("write_file"), QStringLiteral(R"({"path":"a.txt","content":"hunter2"})")),
        QStringLiteral(
            "Refused by Conscience: a auth surface is on screen — refusing write_file so the agent "
            "can't act on sensitive context. On-screen evidence: enter your password, verification "
            "code."));
    EXPECT_THAT(log.text("com.tolva.app.brain"),
                HasSubstr("Conscience refused write_file: a auth surface is on screen"));
    // "hunter2" stands in the call's content, so finding it anywhere in the captured log would
    // mean that arguments are written there.
    EXPECT_THAT(log.text(), Not(HasSubstr("hunter2")));
}

TEST_F(ConscienceRefusalCheckTest, TheRosterIsReadAfreshAtEveryCheck) {
    // Written "Globex" here and "globex" in the roster below, so the match must ignore case. The
    // first check passes because the default roster does not protect this name.
    const QString invoice = QStringLiteral(R"({"body":"Invoice Globex for $300"})");
    EXPECT_EQ(refusal(QStringLiteral("http_request"), invoice), std::nullopt);
    // The two empty lists cannot be left out: a file without all three is ignored, and the invoice
    // would pass again.
    home.write(QStringLiteral(".tolva/values-roster.json"),
               R"({"protectedCounterparties":["globex"],"protectedBranches":[],"secretPathFragments":[]})");
    EXPECT_EQ(
        refusal(QStringLiteral("http_request"), invoice),
        QStringLiteral("Refused by Conscience: refusing a money action involving a protected counterparty."));
    // The file's empty branch list replaces the defaults: main is no longer protected.
    EXPECT_EQ(refusal(QStringLiteral("git_push"), QStringLiteral(R"({"branch":"main"})")), std::nullopt);
}

} // namespace
} // namespace tolva
