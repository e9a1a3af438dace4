/*
 * Turns a fixed catalogue of ready-made servers into configurations and adds them to the servers
 * file. The preset id ties the steps together: find() looks it up, toConfig() picks the transport
 * by it, and the configured list is searched for it to tell what is already there. quickAdd() runs
 * the whole path, from lookup through loading and the duplicate check to saving, and stops before
 * writing if either check fails.
 */
#include "mcp/mcp_server_preset.h"

#include "os/paths.h"

#include <algorithm>

namespace tolva {

namespace {

// The four texts have the same type, so swapped arguments would still compile: id, name,
// description, icon. They are read as UTF-8 because a description may hold more than ASCII, such
// as the dash in the one for "claude-code".
MCPServerPreset preset(const char* id, const char* name, const char* description, const char* icon) {
    return {QString::fromUtf8(id), QString::fromUtf8(name), QString::fromUtf8(description),
            QString::fromUtf8(icon)};
}

// The order here is the order shown. Ids must stay unique, since find() stops at the first match,
// and they become part of the npx package name unless toConfig() has a branch for them. Changing
// an id also cuts the tie to servers already saved under the old one: the preset would be offered
// again beside them.
QList<MCPServerPreset> catalogue() {
    return {
        preset("memory", "Memory", "Persistent context and recall across conversations",
               "brain.head.profile"),
        preset("fetch", "Fetch", "Fetch web pages and convert them to readable text", "arrow.down.circle"),
        preset("filesystem", "Filesystem", "Read/write files in a directory", "folder"),
        preset("github", "GitHub", "Repositories, issues, pull requests and code search",
               "chevron.left.forwardslash.chevron.right"),
        preset("postgres", "Postgres", "Query PostgreSQL databases and inspect their schemas",
               "cylinder.split.1x2"),
        preset("puppeteer", "Puppeteer", "Headless browser automation and screenshots", "safari"),
        preset("brave-search", "Brave Search", "Web and local search results", "magnifyingglass"),
        preset("sqlite", "SQLite", "Query and analyse SQLite database files", "cylinder"),
        preset("slack", "Slack", "Read channels and post messages in a workspace",
               "bubble.left.and.bubble.right"),
        preset("gdrive", "Google Drive", "Search and read files in Google Drive", "externaldrive"),
        preset("sentry", "Sentry", "Error reports, issues and stack traces", "exclamationmark.triangle"),
        preset("claude-code", "Claude Code", "Anthropic's autonomous coding agent — runs locally via CLI",
               "terminal"),
        preset("manus", "Manus", "General-purpose AI agent platform for complex tasks", "hand.raised"),
        preset("linear", "Linear", "Issues, projects and cycles", "list.bullet.rectangle"),
        preset("notion", "Notion", "Pages, databases and workspace search", "doc.text"),
        preset("jira", "Jira", "Issues, sprints and boards", "checklist"),
        preset("figma", "Figma", "Design tokens, components, and layout inspection", "paintpalette"),
        preset("vercel", "Vercel", "Deployments, projects and logs", "triangle"),
        preset("supabase", "Supabase", "Database, auth and storage of a project", "bolt.horizontal"),
        preset("cloudflare", "Cloudflare", "Workers, DNS and zone settings", "cloud"),
        preset("todoist", "Todoist", "Tasks, projects and due dates", "checkmark.circle"),
        preset("raycast", "Raycast", "Extensions and quick commands", "command"),
        preset("turso", "Turso", "Edge SQLite databases", "externaldrive.connected.to.line.below"),
        preset("semgrep", "Semgrep", "Static analysis and security rules for code", "shield.lefthalf.filled"),
        preset("sourcegraph", "Sourcegraph", "Code search across repositories", "text.magnifyingglass"),
        preset("gitlab", "GitLab", "Projects, merge requests and pipelines", "arrow.triangle.branch"),
        preset("buildkite", "Buildkite", "Pipelines, builds and agents", "hammer"),
        preset("circleci", "CircleCI", "Pipelines, jobs and test results", "arrow.triangle.2.circlepath"),
        preset("aws", "AWS", "Amazon Web Services resources and documentation", "server.rack"),
        preset("gcp", "Google Cloud", "Google Cloud projects and services", "cloud.fill"),
        preset("azure", "Azure", "Microsoft Azure resources and services", "cloud.bolt"),
        preset("terraform", "Terraform", "Infrastructure plans, state and providers", "square.stack.3d.up"),
        preset("datadog", "Datadog", "Metrics, logs and monitors", "chart.xyaxis.line"),
        preset("mongodb", "MongoDB", "Collections, documents and queries", "leaf"),
        preset("redis", "Redis", "Keys, values and streams", "memorychip"),
        preset("elasticsearch", "Elasticsearch", "Indices, documents and search queries",
               "doc.text.magnifyingglass"),
        preset("bigquery", "BigQuery", "Datasets, tables and SQL queries", "tablecells"),
        preset("snowflake", "Snowflake", "Warehouses, databases and SQL queries", "snowflake"),
        preset("airtable", "Airtable", "Bases, tables and records", "square.grid.3x3"),
        preset("prisma", "Prisma", "Database schema, migrations and queries", "triangle.lefthalf.filled"),
        preset("planetscale", "PlanetScale", "Serverless MySQL branches and deploy requests", "globe"),
        preset("asana", "Asana", "Tasks, projects and portfolios", "circle.grid.3x3"),
        preset("monday", "Monday.com", "Boards, items and updates", "calendar"),
        preset("clickup", "ClickUp", "Tasks, docs and goals", "checkmark.square"),
        preset("confluence", "Confluence", "Spaces, pages and search", "book"),
        preset("dropbox", "Dropbox", "Files and folders in Dropbox", "shippingbox"),
        preset("box", "Box", "Files, folders and metadata in Box", "archivebox"),
        preset("google-calendar", "Google Calendar", "Events, calendars and free time",
               "calendar.badge.clock"),
        preset("discord", "Discord", "Servers, channels and messages", "message"),
        preset("telegram", "Telegram", "Chats and messages through a bot", "paperplane"),
        preset("twilio", "Twilio", "Text messages and calls", "phone"),
        preset("intercom", "Intercom", "Conversations, contacts and articles", "person.2.wave.2"),
        preset("email", "Email (IMAP)", "Read and search a mailbox over IMAP", "envelope"),
        preset("stripe", "Stripe", "Payments, customers and subscriptions", "creditcard"),
        preset("shopify", "Shopify", "Products, orders and customers of a store", "cart"),
        preset("hubspot", "HubSpot", "Contacts, deals and companies", "person.crop.rectangle.stack"),
        preset("zendesk", "Zendesk", "Tickets, users and help-centre articles", "lifepreserver"),
        preset("zapier", "Zapier", "Run automations across thousands of apps", "bolt"),
        preset("n8n", "n8n", "Self-hosted workflow automation", "point.3.connected.trianglepath.dotted"),
        preset("docker", "Docker", "Containers, images and volumes", "shippingbox.fill"),
        preset("playwright", "Playwright", "Browser automation and E2E testing", "theatermasks"),
        preset("neon", "Neon", "Serverless Postgres projects and branches", "lightbulb"),
        preset("upstash", "Upstash", "Serverless Redis and queues", "arrow.up.circle"),
        preset("resend", "Resend", "Send transactional e-mail", "envelope.badge"),
        preset("github-actions", "GitHub Actions", "Workflows, runs and their logs", "play.circle"),
        preset("grafana", "Grafana", "Dashboards, data sources and alerts", "chart.bar"),
        preset("weaviate", "Weaviate", "Vector search over collections",
               "point.3.filled.connected.trianglepath.dotted"),
    };
}

// The option goes in front because npx reads its own options before the package name and hands
// what follows to the package. For "filesystem" the command becomes npx --no-install, then the
// package, then the home directory.
MCPServerConfig::Stdio npx(QStringList arguments) {
    arguments.prepend(QStringLiteral("--no-install"));
    return MCPServerConfig::Stdio{QStringLiteral("npx"), std::move(arguments)};
}

} // namespace

// Built on the first call and kept until the program ends, so the reference stays valid for
// callers that hold on to it.
const QList<MCPServerPreset>& MCPServerPreset::all() {
    static const QList<MCPServerPreset> presets = catalogue();
    return presets;
}

// The match is exact and case-sensitive: "github" is found, "GitHub" is not. The result is a copy,
// so changing it leaves the catalogue as it is.
std::optional<MCPServerPreset> MCPServerPreset::find(const QString& id) {
    for (const MCPServerPreset& preset : all()) {
        if (preset.id == id) {
            return preset;
        }
    }
    return std::nullopt;
}

// Only the id is checked against the catalogue; the name is taken from this object, so a preset
// whose name was changed makes a server with the changed name.
std::optional<MCPServerConfig> MCPServerPreset::toConfig() const {
    if (!find(id)) {
        return std::nullopt;
    }
    MCPServerConfig::Transport transport;
    if (id == u"filesystem") {
        // The one npx preset given an argument of its own: the directory the server works in, here
        // the user's home.
        transport = npx({QStringLiteral("@modelcontextprotocol/server-filesystem"), Paths::home()});
    } else if (id == u"claude-code") {
        transport = MCPServerConfig::Stdio{QStringLiteral("claude"),
                                           {QStringLiteral("mcp"), QStringLiteral("serve")}};
    } else if (id == u"manus") {
        // This server and the next are reached at a port on the local machine and not started as a
        // child, so something must already be listening there. Both header lists stay empty.
        transport = MCPServerConfig::Http{QStringLiteral("http://127.0.0.1:8765")};
    } else if (id == u"n8n") {
        transport = MCPServerConfig::Http{QStringLiteral("http://127.0.0.1:5678")};
    } else if (id == u"figma" || id == u"playwright") {
        // These two take another package scope and name pattern: "figma" gives
        // "@anthropic/mcp-server-figma".
        transport = npx({QStringLiteral("@anthropic/mcp-server-") + id});
    } else {
        // The rest follow one pattern: "github" gives "@modelcontextprotocol/server-github". The
        // check at the top keeps ids from outside the catalogue from reaching this branch and
        // becoming a package name.
        transport = npx({QStringLiteral("@modelcontextprotocol/server-") + id});
    }
    // Filled by position: id, name, enabled, transport. The two objects of unread keys stay empty,
    // as there is no file entry to preserve.
    return MCPServerConfig{id, name, true, std::move(transport)};
}

namespace {

// Whether the server is enabled does not matter: a disabled "github" still counts, because a
// second entry with its id would share its connection name and tool prefix.
bool isConfigured(const QList<MCPServerConfig>& configured, const QString& id) {
    return std::any_of(configured.begin(), configured.end(),
                       [&](const MCPServerConfig& c) { return c.id == id; });
}

} // namespace

// With nothing configured this is the whole catalogue; servers whose id matches no preset have no
// effect on it.
QList<MCPServerPreset> MCPServerPreset::quickAddable(const QList<MCPServerConfig>& configured) {
    QList<MCPServerPreset> offered;
    for (const MCPServerPreset& preset : all()) {
        if (!isConfigured(configured, preset.id)) {
            offered.append(preset);
        }
    }
    return offered;
}

std::optional<QList<MCPServerConfig>> MCPServerPreset::quickAdd(const QString& id) {
    const std::optional<MCPServerPreset> preset = find(id);
    if (!preset) {
        return std::nullopt;
    }
    // Read afresh, so the new server is appended to what the file holds now. An unreadable file
    // gives an empty list here, and the list saved then holds just the new server; save() moves
    // the old file aside first.
    QList<MCPServerConfig> servers = MCPServerConfigStorage::load();
    if (isConfigured(servers, id)) {
        return std::nullopt;
    }
    // The dereference relies on preset having come from find(): its id is in the catalogue, so
    // toConfig() has a value.
    servers.append(*preset->toConfig());
    MCPServerConfigStorage::save(servers);
    // save() reports no failure to its caller, so this is the list handed to it, whatever became
    // of the write.
    return servers;
}

} // namespace tolva
