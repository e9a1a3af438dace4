#include "support/fake_program.h"
#include "tools/exec/developer_tool_harness.h"

#include <QDir>

namespace tolva {
namespace {

using test::DeveloperToolHarness;
using test::FakeProgram;
using test::ScopedSearchPath;

// Only the system's own folders, where no hosting client is installed: the
// clients a test wants are fakes.
ScopedSearchPath systemFoldersOnly() {
    return ScopedSearchPath(QStringLiteral("/usr/bin:/bin"));
}

const QString kVercelHint = QStringLiteral("Error: Vercel CLI not found.\nInstall it with: npm install -g "
                                           "vercel\nThen authenticate with: vercel login");
const QString kNetlifyHint = QStringLiteral("Error: Netlify CLI not found.\nInstall it with: npm install -g "
                                            "netlify-cli\nThen authenticate with: netlify login");
const QString kFlyHint = QStringLiteral("Error: Fly.io CLI (flyctl) not found.\nInstall it with: brew "
                                        "install flyctl\nThen authenticate with: fly auth login");

TEST(DeployTools, WithoutTheirClientsTheDeployToolsAnswerTheirInstallHints) {
    DeveloperToolHarness tools;
    const ScopedSearchPath system = systemFoldersOnly();
    EXPECT_EQ(tools.call("vercel_deploy", {{"production", true}}), kVercelHint);
    EXPECT_EQ(tools.call("netlify_deploy"), kNetlifyHint);
    EXPECT_EQ(tools.call("fly_deploy", {{"app", "x"}}), kFlyHint);
    EXPECT_EQ(tools.call("vercel_logs"), "Error: vercel is not installed");
}

TEST(DeployTools, TheClientsRunInTheProjectFolderWithTheirVectors) {
    DeveloperToolHarness tools;
    const ScopedSearchPath system = systemFoldersOnly();
    QDir().mkpath(tools.path("site"));
    const FakeProgram vercel("vercel", "echo https://app.example.invalid");
    const FakeProgram netlify("netlify", "exit 0");
    const FakeProgram flyctl("flyctl", "exit 0");
    const QString root = tools.root();
    const QString current = QDir::current().canonicalPath();
    const struct {
        const FakeProgram& fake;
        const char* tool;
        QJsonObject arguments;
        QStringList vector;
        QString folder;
        QString answer;
    } cases[] = {
        {vercel,
         "vercel_deploy",
         {{"production", true}, {"confirm", true}},
         {"deploy", "--prod", "--yes"},
         root,
         "https://app.example.invalid\n"},
        {vercel,
         "vercel_deploy",
         {{"production", "true"}, {"directory", "site"}},
         {"deploy"},
         root + "/site",
         "https://app.example.invalid\n"},
        {netlify,
         "netlify_deploy",
         {{"path", "site"}, {"site", "a b; touch pwned"}, {"production", true}},
         {"deploy", "--prod", "--site", "a b; touch pwned"},
         root + "/site",
         "(no output, exit code: 0)"},
        {netlify,
         "netlify_deploy",
         {{"site_id", "abc"}},
         {"deploy", "--site", "abc"},
         root,
         "(no output, exit code: 0)"},
        // Only flyctl is installed: it is the client that runs.
        {flyctl,
         "fly_deploy",
         {{"app", "my-app"}},
         {"deploy", "--app", "my-app"},
         root,
         "(no output, exit code: 0)"},
        {vercel, "vercel_logs", {}, {"logs"}, current, "https://app.example.invalid\n"},
        {vercel,
         "vercel_logs",
         {{"deployment_url", "https://x.example.invalid"}, {"follow", true}},
         {"logs", "https://x.example.invalid", "-f"},
         current,
         "https://app.example.invalid\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QJsonDocument(c.arguments).toJson(QJsonDocument::Compact).toStdString());
        const qsizetype before = c.fake.invocations().size();
        EXPECT_EQ(tools.call(c.tool, c.arguments), c.answer);
        const QList<FakeProgram::Invocation> runs = c.fake.invocations().mid(before);
        ASSERT_EQ(runs.size(), 1);
        EXPECT_EQ(runs[0].arguments, c.vector);
        EXPECT_EQ(runs[0].workingDirectory, c.folder);
    }
    // Without a project folder the deploy runs in the process's own.
    tools.call("vercel_deploy", {}, QString());
    EXPECT_EQ(vercel.invocations().last().workingDirectory, current);
    EXPECT_FALSE(tools.exists("pwned"));

    const qsizetype before = vercel.invocations().size();
    EXPECT_EQ(tools.call("vercel_logs", {{"deployment", "--token=stolen"}}),
              "Error: invalid deployment '--token=stolen'");
    EXPECT_EQ(vercel.invocations().size(), before);
}

} // namespace
} // namespace tolva
