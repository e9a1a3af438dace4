#include "support/fake_program.h"
#include "tools/exec/container_tools.h"
#include "tools/exec/developer_tool_harness.h"

#include <QDir>
#include <QJsonArray>

namespace tolva {
namespace {

using test::DeveloperToolHarness;
using test::FakeProgram;

QString currentFolder() {
    return QDir::current().canonicalPath();
}

TEST(ContainerTools, EachToolBuildsItsClientsVectorOneValueAnArgument) {
    DeveloperToolHarness tools;
    QDir().mkpath(tools.path("ctx"));
    QDir().mkpath(tools.path("stack"));
    const FakeProgram docker("docker", "exit 0");
    const FakeProgram kubectl("kubectl", "exit 0");
    const QString root = tools.root();
    const struct {
        const FakeProgram& fake;
        const char* tool;
        QJsonObject arguments;
        QStringList vector;
        QString folder;
    } cases[] = {
        {docker,
         "docker_run",
         {{"image", "alpine:3"},
          {"detach", true},
          {"ports", QJsonArray{"8080:80"}},
          {"env", QJsonArray{"A=1", "GREETING=hello world"}},
          {"command", "sh -c 'echo two words; true && $(touch pwned)' \"x y\""}},
         {"run", "-d", "-p", "8080:80", "-e", "A=1", "-e", "GREETING=hello world", "alpine:3", "sh", "-c",
          "echo two words; true && $(touch pwned)", "x y"},
         currentFolder()},
        {docker,
         "docker_run",
         {{"image", "img"},
          {"remove", true},
          {"name", "n 1"},
          {"ports", "8080:80"},
          {"volumes", QJsonArray{"/a:/b"}},
          {"detach", "yes"}},
         {"run", "--rm", "--name", "n 1", "-v", "/a:/b", "img"},
         currentFolder()},
        {docker, "docker_build", {}, {"build", root + "/."}, currentFolder()},
        {docker,
         "docker_build",
         {{"path", "ctx"}, {"tag", "my app:1"}, {"dockerfile", "Dockerfile.dev"}, {"no_cache", true}},
         {"build", "-t", "my app:1", "-f", "Dockerfile.dev", "--no-cache", root + "/ctx"},
         currentFolder()},
        {docker,
         "docker_logs",
         {{"container", "web"}, {"tail", 100}, {"follow", true}},
         {"logs", "--tail", "100", "-f", "web"},
         currentFolder()},
        {docker, "docker_logs", {{"container", "web"}, {"tail", "100"}}, {"logs", "web"}, currentFolder()},
        {docker,
         "docker_compose_up",
         {{"services", QJsonArray{}}, {"build", true}},
         {"compose", "up", "-d", "--build"},
         root},
        {docker,
         "docker_compose_up",
         {{"path", "stack"}, {"services", QJsonArray{"db", "web"}}},
         {"compose", "up", "-d", "db", "web"},
         root + "/stack"},
        {docker,
         "docker_compose_down",
         {{"directory", "stack"}, {"volumes", true}},
         {"compose", "down", "-v"},
         root + "/stack"},
        {kubectl,
         "kubectl_apply",
         {{"path", "k8s/app.yaml"}, {"namespace", "prod"}, {"dry_run", true}},
         {"apply", "-f", root + "/k8s/app.yaml", "-n", "prod", "--dry-run=client"},
         currentFolder()},
        {kubectl,
         "kubectl_get",
         {{"resource", "pods"}, {"name", "web-1"}, {"namespace", "prod"}, {"output", "json"}},
         {"get", "pods", "-n", "prod", "-o", "json", "web-1"},
         currentFolder()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QJsonDocument(c.arguments).toJson(QJsonDocument::Compact).toStdString());
        const qsizetype before = c.fake.invocations().size();
        EXPECT_EQ(tools.call(c.tool, c.arguments), "(no output, exit code: 0)");
        const QList<FakeProgram::Invocation> runs = c.fake.invocations().mid(before);
        ASSERT_EQ(runs.size(), 1);
        EXPECT_EQ(runs[0].arguments, c.vector);
        EXPECT_EQ(runs[0].workingDirectory, c.folder);
    }
    // Without a project folder the compose client runs in the process's own.
    tools.call("docker_compose_down", {}, QString());
    EXPECT_EQ(docker.invocations().last().workingDirectory, currentFolder());
    EXPECT_FALSE(tools.exists("pwned"));
}

TEST(ContainerTools, OptionLikeOperandsAndMissingOnesRunNothing) {
    DeveloperToolHarness tools;
    const FakeProgram docker("docker", "echo ran");
    const FakeProgram kubectl("kubectl", "echo ran");
    const struct {
        const char* tool;
        QJsonObject arguments;
        const char* answer;
    } cases[] = {
        {"docker_run", {{"image", "--privileged"}}, "Error: invalid image '--privileged'"},
        {"docker_run", {{"image", 3}}, "Error: missing 'image' parameter"},
        {"docker_logs", {{"container", "-f"}}, "Error: invalid container '-f'"},
        {"docker_logs", {}, "Error: missing 'container' parameter"},
        {"docker_compose_up", {{"services", QJsonArray{"--no-deps"}}}, "Error: invalid service '--no-deps'"},
        {"kubectl_get", {{"resource", "--raw=/api"}}, "Error: invalid resource '--raw=/api'"},
        {"kubectl_get",
         {{"resource", "pods"}, {"name", "--kubeconfig=/tmp/k"}},
         "Error: invalid name '--kubeconfig=/tmp/k'"},
        {"kubectl_get", {}, "Error: missing 'resource' parameter"},
        {"kubectl_apply", {{"namespace", "x"}}, "Error: missing 'file' parameter"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tools.call(c.tool, c.arguments), c.answer) << c.tool;
    }
    EXPECT_TRUE(docker.invocations().isEmpty());
    EXPECT_TRUE(kubectl.invocations().isEmpty());
    // The client's standard output is the answer.
    EXPECT_EQ(tools.call("kubectl_get", {{"resource", "pods"}}), "ran\n");
}

TEST(ContainerTools, MissingClientsAreNamed) {
    DeveloperToolHarness tools;
    const test::ScopedSearchPath nowhere(tools.home().file(QStringLiteral("empty-bin")));
    EXPECT_EQ(tools.call("docker_build"), "Error: docker is not installed");
    EXPECT_EQ(tools.call("kubectl_get", {{"resource", "pods"}}), "Error: kubectl is not installed");
}

TEST(ContainerTools, CommandWordsKeepQuotedPartsTogether) {
    const struct {
        const char* text;
        QStringList words;
    } cases[] = {
        {"", {}},
        {"  a \t b  ", {"a", "b"}},
        {"echo 'two words' \"and 'three'\"", {"echo", "two words", "and 'three'"}},
        {"pre'fix'ed \"\" x", {"prefixed", "", "x"}},
        {"a; b && $(c) `d`", {"a;", "b", "&&", "$(c)", "`d`"}},
        {"open 'never closed", {"open", "never closed"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(containerCommandWords(QString::fromUtf8(c.text)), c.words) << c.text;
    }
}

} // namespace
} // namespace tolva
