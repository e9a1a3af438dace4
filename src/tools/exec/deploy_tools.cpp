/*
 * Builds the command lines for the Vercel, Netlify and Fly.io clients. The three deploy builders
 * first look the client up through ProgramPaths and, where it is not found, answer with
 * instructions for installing it and logging in. Otherwise they give a ProgramCommand with the
 * folder to run in and a time limit. registerDeployTools ties each builder to its tool name, and
 * all four executors get the same runner.
 */
#include "tools/exec/deploy_tools.h"

#include "os/program_paths.h"
#include "tools/exec/program_command_executor.h"

namespace tolva {

namespace {

using Built = std::expected<ProgramCommand, QString>;

const QString kVercel = QStringLiteral("vercel");

Built vercelDeploy(const ToolArguments& arguments, const ToolContext& context) {
    if (!ProgramPaths::shared().resolve(kVercel)) {
        return std::unexpected(
            QStringLiteral("Error: Vercel CLI not found.\nInstall it with: npm install -g vercel\n"
                           "Then authenticate with: vercel login"));
    }
    QStringList vector{QStringLiteral("deploy")};
    // Without --prod Vercel makes a preview deployment, so production has to be asked for.
    appendFlag(vector, QStringLiteral("--prod"), arguments, u"production");
    // --yes makes the client take its defaults instead of asking questions.
    appendFlag(vector, QStringLiteral("--yes"), arguments, u"confirm");
    return ProgramCommand{.program = kVercel,
                          .arguments = vector,
                          .workingDirectory = clientFolder(arguments, context, {u"directory", u"path"}),
                          .timeoutSeconds = 120};
}

Built netlifyDeploy(const ToolArguments& arguments, const ToolContext& context) {
    const QString netlify = QStringLiteral("netlify");
    if (!ProgramPaths::shared().resolve(netlify)) {
        return std::unexpected(
            QStringLiteral("Error: Netlify CLI not found.\nInstall it with: npm install -g "
                           "netlify-cli\nThen authenticate with: netlify login"));
    }
    QStringList vector{QStringLiteral("deploy")};
    // Without --prod Netlify publishes a draft under an address of its own and leaves the live
    // site as it is.
    appendFlag(vector, QStringLiteral("--prod"), arguments, u"production");
    // The site may come under either key; with neither, no --site is passed and the choice is left
    // to the client.
    if (const std::optional<QString> site = firstText(arguments, {u"site", u"site_id"})) {
        vector.append({QStringLiteral("--site"), *site});
    }
    return ProgramCommand{.program = netlify,
                          .arguments = vector,
                          .workingDirectory = clientFolder(arguments, context, {u"directory", u"path"}),
                          .timeoutSeconds = 120};
}

Built flyDeploy(const ToolArguments& arguments, const ToolContext& context) {
    // The client is installed under either name; the one found is the one run.
    QString client;
    // "fly" is tried first and the loop stops at the first hit, so "flyctl" is used only where
    // "fly" is not found. `client` stays empty only when both look-ups fail, which is what the
    // test below relies on.
    for (const QString& name : {QStringLiteral("fly"), QStringLiteral("flyctl")}) {
        if (ProgramPaths::shared().resolve(name)) {
            client = name;
            break;
        }
    }
    if (client.isEmpty()) {
        return std::unexpected(
            QStringLiteral("Error: Fly.io CLI (flyctl) not found.\nInstall it with: brew install "
                           "flyctl\nThen authenticate with: fly auth login"));
    }
    QStringList vector{QStringLiteral("deploy")};
    if (const std::optional<QString> app = arguments.text(u"app")) {
        vector.append({QStringLiteral("--app"), *app});
    }
    return ProgramCommand{.program = client,
                          .arguments = vector,
                          .workingDirectory = clientFolder(arguments, context, {u"directory", u"path"}),
                          .timeoutSeconds = 180};
}

Built vercelLogs(const ToolArguments& arguments, const ToolContext&) {
    QStringList vector{QStringLiteral("logs")};
    // The deployment is optional, but where given it is a bare operand, so one that reads as an
    // option is refused. "my-app.vercel.app" with follow set gives logs my-app.vercel.app -f.
    if (const std::optional<QString> deployment = firstText(arguments, {u"deployment", u"deployment_url"})) {
        if (std::optional<QString> refusal = optionLikeRefusal(u"deployment", *deployment)) {
            return std::unexpected(*refusal);
        }
        vector.append(*deployment);
    }
    appendFlag(vector, QStringLiteral("-f"), arguments, u"follow");
    return ProgramCommand{.program = kVercel, .arguments = vector, .timeoutSeconds = 15};
}

} // namespace

// Registering does not look for the clients: that happens in the deploy builders, so the tools are
// listed even where no client is installed, and a call then gets the install instructions as its
// error.
QStringList registerDeployTools(ToolRoutingTable& table, std::shared_ptr<const ProcessRunner> runner) {
    return table.addAll({
        {QStringLiteral("vercel_deploy"), std::make_shared<ProgramCommandExecutor>(runner, vercelDeploy)},
        {QStringLiteral("netlify_deploy"), std::make_shared<ProgramCommandExecutor>(runner, netlifyDeploy)},
        {QStringLiteral("fly_deploy"), std::make_shared<ProgramCommandExecutor>(runner, flyDeploy)},
        {QStringLiteral("vercel_logs"), std::make_shared<ProgramCommandExecutor>(runner, vercelLogs)},
    });
}

} // namespace tolva
