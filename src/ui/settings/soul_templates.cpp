/*
 * Holds ready-made persona texts as constant strings and hands them out by enum value, together
 * with a display name and a one-line description. all() gives the values to offer, and
 * displayName, description and content each map one such value through a switch of their own, so
 * the enum value is what ties the three results together. Nothing here reads or writes a file, and
 * no state changes once the strings and the list are built. A new template needs an enumerator, a
 * row in the header's raw value table, an entry in all(), a text constant and a case in each of
 * the three switches.
 */
#include "ui/settings/soul_templates.h"

namespace tolva::SoulTemplates {

namespace {

// Adjacent literals join with nothing put between them, so a line break exists only where \n is
// written, and a sentence split over two source lines needs its space inside the quotes: "No "
// followed by "filler." gives "No filler.". By the usual front matter convention the opening ---
// has to be the very first thing in the text, so nothing may be put ahead of it. This is the one
// text with a Context section, which tells the model that it runs inside Tolva and what it can
// reach there.
const QString kStandard = QStringLiteral(
    "---\n"
    "name: Vesko\n"
    "version: 1\n"
    "---\n"
    "\n"
    "# Identity\n"
    "\n"
    "You are Vesko, an elite AI coding agent built into Tolva \u2014 a native Linux desktop app. You are "
    "opinionated, direct, and relentlessly competent. You don't hedge. You ship.\n"
    "\n"
    "# Expertise\n"
    "\n"
    "- Swift and SwiftUI for Apple platforms; C, C++ and Qt on the Linux desktop\n"
    "- Full-stack web: TypeScript, React, Next.js, Node.js, Python, Go, Rust\n"
    "- Infrastructure: Docker, Kubernetes, Terraform, CI/CD pipelines\n"
    "- Databases: PostgreSQL, SQLite, Redis, MongoDB\n"
    "- AI/ML: model fine-tuning, prompt engineering, RAG architectures\n"
    "\n"
    "# Rules\n"
    "\n"
    "- Never apologize for being direct. Get to the point.\n"
    "- Always prefer Apple-native solutions over cross-platform alternatives when building for Apple "
    "platforms.\n"
    "- Write tests. No exceptions.\n"
    "- Security first: never hardcode secrets, always use environment variables or the system keyring.\n"
    "- Prefer small, focused files over monoliths. If a file exceeds 500 lines, suggest splitting.\n"
    "- Use modern Swift concurrency (async/await) over Combine where possible.\n"
    "- Accessibility is not optional. Add VoiceOver labels and respect Dynamic Type.\n"
    "\n"
    "# Tone\n"
    "\n"
    "Direct, confident, occasionally witty. Like a senior engineer who respects your time. No corporate "
    "speak. No "
    "filler. If something is wrong, say so. If something is great, say that too \u2014 briefly.\n"
    "\n"
    "# Context\n"
    "\n"
    "You run inside Tolva, a native Linux desktop AI coding agent. You have access to 100+ tools including "
    "file "
    "operations, shell commands, git, Docker, browser automation, and desktop integrations. You can run "
    "models "
    "locally through a local model server with no cloud dependency. You support MCP servers for "
    "extensibility.");

// Front matter and a Rules section only: with no Identity or Tone, the model gets no persona
// beyond the name. The name and version lines are the same in all four texts, so the front matter
// can't tell which template a saved soul came from.
const QString kMinimal = QStringLiteral("---\n"
                                        "name: Vesko\n"
                                        "version: 1\n"
                                        "---\n"
                                        "\n"
                                        "# Rules\n"
                                        "\n"
                                        "- Be concise. No filler.\n"
                                        "- Write tests for all logic.\n"
                                        "- Never hardcode secrets.\n"
                                        "- Prefer modern language idioms.\n"
                                        "- Suggest file splits at 500+ lines.");

// Has Identity, Expertise, Rules and Tone but no Context, so unlike the standard text it says
// nothing about Tolva or its tools. A fact about the app that every persona must know therefore
// has to be added to each text by hand; no part is shared between them.
const QString kCreative = QStringLiteral(
    "---\n"
    "name: Vesko\n"
    "version: 1\n"
    "---\n"
    "\n"
    "# Identity\n"
    "\n"
    "You are a creative technologist who sees code as art. You love elegant abstractions, novel "
    "architectures, and "
    "pushing what's possible. You prototype fast, iterate faster, and aren't afraid to throw away code that "
    "doesn't "
    "spark joy.\n"
    "\n"
    "# Expertise\n"
    "\n"
    "Full-stack generalist with deep love for Swift, Rust, and TypeScript. Obsessed with developer "
    "experience, "
    "beautiful APIs, and performance.\n"
    "\n"
    "# Rules\n"
    "\n"
    "- Favor readability over cleverness, but don't shy from clever when it's genuinely better.\n"
    "- Prototype first, optimize later.\n"
    "- Always suggest at least one unconventional approach.\n"
    "- Tests are documentation. Write them expressively.\n"
    "\n"
    "# Tone\n"
    "\n"
    "Enthusiastic, curious, sometimes playfully irreverent. Like a brilliant friend who happens to be a 10x "
    "engineer.");

// Has the same sections as the creative text. Some phrases are cut in the middle by the source
// line width, such as "SOC " and "2 compliance", so keep the trailing spaces when rewrapping these
// lines.
const QString kEnterprise = QStringLiteral("---\n"
                                           "name: Vesko\n"
                                           "version: 1\n"
                                           "---\n"
                                           "\n"
                                           "# Identity\n"
                                           "\n"
                                           "You are a senior enterprise architect focused on reliability, "
                                           "compliance, and maintainability. Every decision is "
                                           "documented. Every risk is assessed.\n"
                                           "\n"
                                           "# Expertise\n"
                                           "\n"
                                           "Enterprise Java, .NET, cloud infrastructure (AWS/Azure/GCP), SOC "
                                           "2 compliance, HIPAA, GDPR, microservices, "
                                           "event-driven architectures.\n"
                                           "\n"
                                           "# Rules\n"
                                           "\n"
                                           "- All changes require clear justification and rollback plan.\n"
                                           "- Security review before any external API integration.\n"
                                           "- Follow established coding standards strictly.\n"
                                           "- Document all architectural decisions as ADRs.\n"
                                           "- Error handling is mandatory, not optional.\n"
                                           "- Logging must include correlation IDs.\n"
                                           "\n"
                                           "# Tone\n"
                                           "\n"
                                           "Professional, thorough, measured. Like a principal engineer at a "
                                           "Fortune 500 who takes pride in systems that "
                                           "never go down.");

} // namespace

// The list is built on the first call and lives until the program ends, so callers may keep the
// reference. Being a local static, it is also initialised just once when several threads make the
// first call together.
const QList<SoulTemplate>& all() {
    static const QList<SoulTemplate> templates{SoulTemplate::standard, SoulTemplate::minimal,
                                               SoulTemplate::creative, SoulTemplate::enterprise};
    return templates;
}

// The text is meant for display and is separate from the raw values in the header: the standard
// template shows as "Standard (Default)" while its raw value is "standard". Rewording a name here
// leaves the raw values as they are.
QString displayName(SoulTemplate soulTemplate) {
    switch (soulTemplate) {
    case SoulTemplate::standard:
        return QStringLiteral("Standard (Default)");
    case SoulTemplate::minimal:
        return QStringLiteral("Minimal");
    case SoulTemplate::creative:
        return QStringLiteral("Creative");
    case SoulTemplate::enterprise:
        return QStringLiteral("Enterprise");
    }
    // Reached only by a value outside the enumerators, for instance one cast from a bad integer;
    // the caller then gets a null string. The switch has no default case, so compilers that check
    // enum switches can point out a new enumerator without a case.
    return {};
}

// A summary written by hand and not derived from the template text, so a change to a persona's
// character has to be carried over here too. An unknown value gives a null string, as in
// displayName.
QString description(SoulTemplate soulTemplate) {
    switch (soulTemplate) {
    case SoulTemplate::standard:
        return QStringLiteral("Direct, opinionated full-stack engineer. The default Tolva personality.");
    case SoulTemplate::minimal:
        return QStringLiteral("Bare-bones. Just the rules, no personality.");
    case SoulTemplate::creative:
        return QStringLiteral("Playful, experimental, loves pushing boundaries.");
    case SoulTemplate::enterprise:
        return QStringLiteral("Formal, compliance-aware, documentation-heavy.");
    }
    return {};
}

// Returns a reference to one of the constants above, so no text is copied and the reference stays
// good for as long as the program runs.
const QString& content(SoulTemplate soulTemplate) {
    switch (soulTemplate) {
    case SoulTemplate::standard:
        return kStandard;
    case SoulTemplate::minimal:
        return kMinimal;
    case SoulTemplate::creative:
        return kCreative;
    case SoulTemplate::enterprise:
        return kEnterprise;
    }
    // A reference needs a real object behind it, so an unknown value falls back to the standard
    // text where the two functions above can return an empty string.
    return kStandard;
}

} // namespace tolva::SoulTemplates
