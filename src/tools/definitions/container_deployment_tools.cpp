#include "tools/tool_definitions.h"
#include "tools/tool_schema.h"

namespace tolva::ToolDefinitions {

using namespace ToolSchema;

// Provisional one-sentence descriptions; the full texts and the remaining
// parameters of these tools are still to be written.

const QJsonObject& dockerPs() {
    static const QJsonObject definition =
        tool("docker_ps", "List the Docker containers, stopped ones included by default (needs Docker).");
    return definition;
}

const QJsonObject& dockerImages() {
    static const QJsonObject definition = tool("docker_images", "List the Docker images (needs Docker).");
    return definition;
}

const QJsonObject& dockerRun() {
    static const QJsonObject definition =
        tool("docker_run", "Run a Docker container (needs Docker).",
             {optional("env", objectParam("Environment variables as a key-value object"))});
    return definition;
}

const QJsonObject& dockerBuild() {
    static const QJsonObject definition = tool("docker_build", "Build a Docker image (needs Docker).");
    return definition;
}

const QJsonObject& dockerLogs() {
    static const QJsonObject definition =
        tool("docker_logs", "Show the logs of a Docker container (needs Docker).");
    return definition;
}

const QJsonObject& dockerComposeUp() {
    static const QJsonObject definition =
        tool("docker_compose_up", "Start the services of a Docker Compose project (needs Docker).");
    return definition;
}

const QJsonObject& dockerComposeDown() {
    static const QJsonObject definition =
        tool("docker_compose_down", "Stop the services of a Docker Compose project (needs Docker).");
    return definition;
}

const QJsonObject& kubectlGet() {
    static const QJsonObject definition = tool("kubectl_get", "Get Kubernetes resources with kubectl.");
    return definition;
}

const QJsonObject& kubectlApply() {
    static const QJsonObject definition =
        tool("kubectl_apply", "Apply a Kubernetes configuration with kubectl.");
    return definition;
}

const QJsonObject& vercelDeploy() {
    static const QJsonObject definition = tool(
        "vercel_deploy", "Deploy with the Vercel command-line tool, as a preview unless production is true.",
        {optional("env", objectParam("Environment variables as a key-value object")),
         optional("production", booleanParam("Deploy to production instead of a preview (default: false)"))});
    return definition;
}

const QJsonObject& vercelLogs() {
    static const QJsonObject definition =
        tool("vercel_logs", "Show deployment logs with the Vercel command-line tool.");
    return definition;
}

const QJsonObject& netlifyDeploy() {
    static const QJsonObject definition = tool(
        "netlify_deploy", "Deploy with the Netlify command-line tool, as a draft unless production is true.",
        {optional("production", booleanParam("Deploy to production instead of a draft (default: false)"))});
    return definition;
}

const QJsonObject& flyDeploy() {
    static const QJsonObject definition = tool("fly_deploy", "Deploy with the Fly command-line tool.");
    return definition;
}

} // namespace tolva::ToolDefinitions
