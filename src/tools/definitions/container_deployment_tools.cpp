#include "tools/tool_definitions.h"
#include "tools/tool_schema.h"

namespace tolva::ToolDefinitions {

using namespace ToolSchema;

namespace {

const QJsonObject& dockerPs() {
    static const QJsonObject definition =
        tool("docker_ps", "List Docker containers. Equivalent to docker ps -a. Requires Docker.",
             {optional("all", booleanParam("Show all containers including stopped (default: true)"))});
    return definition;
}

const QJsonObject& dockerImages() {
    static const QJsonObject definition =
        tool("docker_images", "List Docker images. Equivalent to docker images. Requires Docker.");
    return definition;
}

const QJsonObject& dockerRun() {
    static const QJsonObject definition =
        tool("docker_run", "Run a Docker container from an image. Returns container ID and output.",
             {required("image", stringParam("Docker image name (e.g. nginx:latest)")),
              optional("command", stringParam("Optional command to run inside the container")),
              optional("ports", stringParam("Port mapping (e.g. 8080:80)")),
              optional("detach", booleanParam("Run in background (default true)")),
              optional("env", objectParam("Environment variables as key-value pairs")),
              optional("name", stringParam("Container name"))});
    return definition;
}

const QJsonObject& dockerBuild() {
    static const QJsonObject definition =
        tool("docker_build", "Build a Docker image from a Dockerfile.",
             {required("path", stringParam("Path to the build context (directory with Dockerfile)")),
              required("tag", stringParam("Tag for the built image (e.g. myapp:latest)")),
              optional("dockerfile", stringParam("Path to Dockerfile (if not in context root)"))});
    return definition;
}

const QJsonObject& dockerLogs() {
    static const QJsonObject definition =
        tool("docker_logs", "Get logs from a running or stopped Docker container.",
             {required("container", stringParam("Container ID or name")),
              optional("tail", integerParam("Number of lines from the end (default 100)")),
              optional("follow", booleanParam("Stream logs (default false)"))});
    return definition;
}

const QJsonObject& dockerComposeUp() {
    static const QJsonObject definition =
        tool("docker_compose_up", "Start services defined in docker-compose.yml.",
             {required("path", stringParam("Path to docker-compose.yml directory")),
              optional("detach", booleanParam("Run in background (default true)")),
              optional("build", booleanParam("Build images before starting"))});
    return definition;
}

const QJsonObject& dockerComposeDown() {
    static const QJsonObject definition =
        tool("docker_compose_down", "Stop and remove docker-compose services.",
             {required("path", stringParam("Path to docker-compose.yml directory")),
              optional("volumes", booleanParam("Also remove volumes"))});
    return definition;
}

const QJsonObject& kubectlGet() {
    static const QJsonObject definition =
        tool("kubectl_get", "Get Kubernetes resources (pods, services, deployments, etc.).",
             {required("resource", stringParam("Resource type (pods, services, deployments, nodes, etc.)")),
              optional("namespace", stringParam("Kubernetes namespace (default: default)")),
              optional("name", stringParam("Specific resource name (optional)")),
              optional("output", stringParam("Output format: wide, json, yaml (default: wide)"))});
    return definition;
}

const QJsonObject& kubectlApply() {
    static const QJsonObject definition =
        tool("kubectl_apply", "Apply a Kubernetes manifest file or directory.",
             {required("path", stringParam("Path to manifest file or directory")),
              optional("namespace", stringParam("Target namespace")),
              optional("dry_run", booleanParam("Dry run without applying"))});
    return definition;
}

const QJsonObject& vercelDeploy() {
    static const QJsonObject definition =
        tool("vercel_deploy", "Deploy a project to Vercel using the Vercel CLI.",
             {required("path", stringParam("Project directory to deploy")),
              optional("production", booleanParam("Deploy to production (default false = preview)")),
              optional("env", objectParam("Environment variables to set"))});
    return definition;
}

const QJsonObject& vercelLogs() {
    static const QJsonObject definition =
        tool("vercel_logs", "Get deployment logs from Vercel.",
             {required("deployment_url", stringParam("Deployment URL or ID")),
              optional("follow", booleanParam("Stream logs in real-time"))});
    return definition;
}

const QJsonObject& netlifyDeploy() {
    static const QJsonObject definition =
        tool("netlify_deploy", "Deploy a site to Netlify using the Netlify CLI.",
             {required("path", stringParam("Directory to deploy (e.g. ./dist)")),
              optional("production", booleanParam("Deploy to production (default false = draft)")),
              optional("site_id", stringParam("Netlify site ID (uses linked site if omitted)"))});
    return definition;
}

const QJsonObject& flyDeploy() {
    static const QJsonObject definition =
        tool("fly_deploy", "Deploy an application to Fly using the Fly CLI.",
             {required("path", stringParam("Project directory with fly.toml")),
              optional("region", stringParam("Fly region (e.g. iad, lhr)")),
              optional("image", stringParam("Docker image to deploy (if not building)"))});
    return definition;
}

} // namespace

std::span<const Definition> containerDeploymentTools() {
    static constexpr Definition definitions[] = {
        &dockerPs,        &dockerImages,      &dockerRun,  &dockerBuild,  &dockerLogs,
        &dockerComposeUp, &dockerComposeDown, &kubectlGet, &kubectlApply, &vercelDeploy,
        &vercelLogs,      &netlifyDeploy,     &flyDeploy,
    };
    return definitions;
}

} // namespace tolva::ToolDefinitions
