/*
 * Runs get_package_deps and the npm, pip and cargo installer tools through a DeveloperToolHarness
 * and compares their answer texts. Manifests are written below the harness's root. The installer
 * tests put a FakeProgram in the place of each package manager and read back from its invocations
 * which arguments it got and where it ran. A fake must exist before the call it is to receive, and
 * the fakes must be gone before the answers for absent managers are checked.
 */
#include "support/fake_program.h"
#include "tools/exec/developer_tool_harness.h"

namespace tolva {
namespace {

using test::DeveloperToolHarness;
using test::FakeProgram;

TEST(PackageTools, DependenciesComeFromTheFirstPackageFileInTheFolder) {
    DeveloperToolHarness tools;
    QByteArray manifest = "{\n  \"name\": \"x\",\n  \"dependencies\": {\n";
    for (int i = 0; i < 80; ++i) {
        manifest += "    \"pkg" + QByteArray::number(i) + "\": \"1.0.0\",\n";
    }
    manifest += "  }\n}\n";
    tools.write("node/package.json", manifest);
    // A second manifest beside package.json: the answer for this folder must still come from
    // package.json.
    tools.write("node/Cargo.toml", "[dependencies]\nserde = \"1\"\n");
    tools.write("py/requirements.txt", "requests>=2.0\nflask\n");
    // Headers other than [dependencies], blank lines and comments are expected to drop out, while
    // the name line stays.
    tools.write("rust/Cargo.toml", "[package]\nname = \"x\"\n\n[dependencies]\nserde = \"1\"\n  # note\n");

    const QString node = tools.call("get_package_deps", {{"path", "node"}});
    EXPECT_TRUE(node.startsWith("  \"dependencies\": {\n    \"pkg0\": \"1.0.0\",\n")) << node.toStdString();
    // From its "dependencies" line to the last brace the manifest has 83 lines (1 + 80 + 2), so 50
    // line ends show that the answer is cut.
    EXPECT_EQ(node.count(u'\n'), 50);
    EXPECT_EQ(tools.call("get_package_deps", {{"path", "py"}}), "requests>=2.0\nflask\n");
    EXPECT_EQ(tools.call("get_package_deps", {{"path", "rust"}}),
              "name = \"x\"\n[dependencies]\nserde = \"1\"\n");

    const QString none = QStringLiteral("No package file found (package.json, requirements.txt, Cargo.toml)");
    // The root holds only subfolders, and the next path names a file instead of a folder: neither
    // leads to a package file.
    EXPECT_EQ(tools.call("get_package_deps"), none);
    EXPECT_EQ(tools.call("get_package_deps", {{"path", "py/requirements.txt"}}), none);
    EXPECT_EQ(tools.call("get_package_deps", {}, tools.path("py")), "requests>=2.0\nflask\n");
}

// The installers' argument vectors, each package one argument of its own.
TEST(PackageTools, InstallersReceiveThePackageAsOneArgument) {
    DeveloperToolHarness tools;
    const FakeProgram npm("npm", "exit 0");
    // Fails only for "install -r ...", so that a call without a package has to go on to "install
    // .".
    const FakeProgram pip("pip", "[ \"$2\" = -r ] && exit 1; exit 0");
    const FakeProgram cargo("cargo", "exit 0");
    // A "dev" of "yes" is a string, not true, and adds no flag. An empty package counts as none
    // for npm_install, but cargo_add hands it on as an empty argument.
    const struct {
        const FakeProgram& fake;
        const char* tool;
        QJsonObject arguments;
        QList<QStringList> vectors;
    } cases[] = {
        {npm, "npm_install", {}, {{"install"}}},
        {npm, "npm_install", {{"package", ""}, {"dev", true}}, {{"install"}}},
        {npm, "npm_install", {{"package", "lodash"}, {"dev", true}}, {{"install", "lodash", "--save-dev"}}},
        {npm, "npm_install", {{"package", "a b; touch x"}, {"dev", "yes"}}, {{"install", "a b; touch x"}}},
        {pip, "pip_install", {{"package", "requests>=2.0"}}, {{"install", "requests>=2.0"}}},
        {pip, "pip_install", {}, {{"install", "-r", "requirements.txt"}, {"install", "."}}},
        {cargo, "cargo_add", {{"package", "serde"}, {"dev", true}}, {{"add", "serde", "--dev"}}},
        {cargo, "cargo_add", {{"package", ""}}, {{"add", ""}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tool);
        // Rows share their fakes, so only the invocations added by this row's call are compared.
        const qsizetype before = c.fake.invocations().size();
        EXPECT_EQ(tools.call(c.tool, c.arguments), "(no output, exit code: 0)");
        const QList<FakeProgram::Invocation> runs = c.fake.invocations().mid(before);
        // Must stop the test on a mismatch, as the loop below indexes c.vectors by the position in
        // runs.
        ASSERT_EQ(runs.size(), c.vectors.size());
        for (qsizetype i = 0; i < runs.size(); ++i) {
            EXPECT_EQ(runs[i].arguments, c.vectors[i]);
            EXPECT_EQ(runs[i].workingDirectory, tools.root());
        }
    }
    // A shell would have read "requests>=2.0" as a redirection into "=2.0" and run the "touch x"
    // of the npm row.
    EXPECT_FALSE(tools.exists("=2.0"));
    EXPECT_FALSE(tools.exists("x"));
}

TEST(PackageTools, OptionLikePackagesAndMissingManagersRunNothing) {
    DeveloperToolHarness tools;
    {
        // These fakes would succeed if they were run, so the error texts and the empty invocation
        // lists together show that the tools refuse first.
        const FakeProgram npm("npm", "exit 0");
        const FakeProgram pip("pip", "exit 0");
        const FakeProgram cargo("cargo", "exit 0");
        EXPECT_EQ(tools.call("npm_install", {{"package", "--prefix=/tmp/x"}}),
                  "Error: invalid package '--prefix=/tmp/x'");
        EXPECT_EQ(tools.call("pip_install", {{"package", "-r/etc/hosts"}}),
                  "Error: invalid package '-r/etc/hosts'");
        EXPECT_EQ(tools.call("cargo_add", {{"package", "--path=.."}}), "Error: invalid package '--path=..'");
        EXPECT_EQ(tools.call("cargo_add", {{"dev", true}}), "Error: missing package");
        EXPECT_TRUE(npm.invocations().isEmpty());
        EXPECT_TRUE(pip.invocations().isEmpty());
        EXPECT_TRUE(cargo.invocations().isEmpty());
    }
    // Comes after the block above, whose end destroys the fakes.
    const test::ScopedSearchPath nowhere(tools.home().file(QStringLiteral("empty-bin")));
    EXPECT_EQ(tools.call("npm_install", {{"package", "lodash"}}), "Error: npm is not installed");
    EXPECT_EQ(tools.call("pip_install"), "Error: pip is not installed");
    EXPECT_EQ(tools.call("cargo_add", {{"package", "serde"}}), "Error: cargo is not installed");
    // Gives get_package_deps a file to find, so that the call gets as far as needing cat.
    tools.write("requirements.txt", "x\n");
    EXPECT_EQ(tools.call("get_package_deps"), "Error: cat is not installed");
}

} // namespace
} // namespace tolva
