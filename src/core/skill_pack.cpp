/*
 * Turns named bundles of skills on and off in the stored allowlist, and defines the built-in
 * bundles and their JSON form. A pack lists base ids while the allowlist holds full entries, so
 * enable() and disable() match the pack against the skills they are given, then load the set,
 * change it and store it. mergedAllowlist() does the same kind of selection without skills or
 * storage: it builds global entries straight from the base ids and returns the result.
 */
#include "core/skill_pack.h"

#include "core/skills_settings_storage.h"

namespace tolva {

namespace {

namespace skill_key {
// Used by both encodeSkillPack() and decodeSkillPack(). The texts are part of the stored form, so
// a changed one no longer matches packs already encoded.
const QString id = QStringLiteral("id");
const QString name = QStringLiteral("name");
const QString description = QStringLiteral("description");
const QString skillBaseIds = QStringLiteral("skillBaseIds");
const QString icon = QStringLiteral("icon");
} // namespace skill_key

// The allowlist entries of the given skills that the pack lists.
QList<QString> memberIds(const SkillPack& pack, const QList<Skill>& skills) {
    QList<QString> ids;
    for (const Skill& skill : skills) {
        const QString id = SkillsSettingsStorage::allowlistId(skill);
        // One base id can match several skills: "global:testing" and "project:testing" both have
        // the base id "testing", so a pack listing it takes in both. A skill whose allowlist entry
        // is empty is passed over, so no empty text gets into the stored set.
        if (pack.skillBaseIds.contains(skill.baseId()) && !id.isEmpty()) {
            ids.append(id);
        }
    }
    return ids;
}

} // namespace

// Only adds entries, so what the user allowed outside this pack stays. A base id with no matching
// skill in allSkills adds nothing, and enabling the pack again leaves the same set.
void SkillPack::enable(const QList<Skill>& allSkills, UserDefaults& defaults) const {
    QSet<QString> allowlist = SkillsSettingsStorage::loadAllowlist(defaults);
    for (const QString& id : memberIds(*this, allSkills)) {
        allowlist.insert(id);
    }
    // Stored once after the loop, so the pack's entries go in together and not one write at a
    // time.
    SkillsSettingsStorage::storeAllowlist(allowlist, defaults);
}

// Takes out the entry of each given skill the pack lists, including those another pack lists too:
// disabling "code-quality" also removes "testing", which "debugging-troubleshooting" shares.
// Entries of skills not in allSkills stay.
void SkillPack::disable(const QList<Skill>& allSkills, UserDefaults& defaults) const {
    QSet<QString> allowlist = SkillsSettingsStorage::loadAllowlist(defaults);
    for (const QString& id : memberIds(*this, allSkills)) {
        // Removing an entry that is not in the set does nothing, so a partly enabled pack can be
        // disabled as well.
        allowlist.remove(id);
    }
    SkillsSettingsStorage::storeAllowlist(allowlist, defaults);
}

// Returns a new set and stores nothing; the caller decides what to do with it. As it looks at no
// skills, it can name entries for skills that are not installed, and it never yields project
// entries.
QSet<QString> SkillPack::mergedAllowlist(const QSet<QString>& selecting, const QSet<QString>& into,
                                         const QList<SkillPack>& packs) {
    // Starts from the existing entries, so the result contains at least everything in `into`, even
    // when no pack is selected.
    QSet<QString> merged = into;
    for (const SkillPack& pack : packs) {
        // Walks the packs and not the selection, so a selected id that belongs to no pack is
        // ignored.
        if (!selecting.contains(pack.id)) {
            continue;
        }
        for (const QString& baseId : pack.skillBaseIds) {
            // The entry has the form of a global skill's id, scope and base id joined by a colon.
            // The set absorbs overlaps: selecting "devops" (8 skills) and "cloud-serverless" (4)
            // into an empty set gives 9 entries, because "aws-serverless", "terraform" and
            // "docker-deploy" are in both.
            merged.insert(QStringLiteral("global:") + baseId);
        }
    }
    return merged;
}

// Built on first call and then shared, so callers get a reference that stays valid while the
// program runs and must copy the list to change it.
const QList<SkillPack>& SkillPack::builtInPacks() {
    // Each entry gives id, name, description, skill base ids and icon by position, so a new field
    // in SkillPack has to fit this order. The base ids all appear in Skill::builtInBaseIds() and
    // must match exactly; a misspelled one would match no skill and raise no error. A skill may be
    // in several packs, but pack ids must differ, since mergedAllowlist() selects by them.
    static const QList<SkillPack> packs{
        {"ios-dev",
         "iOS Development",
         "Swift, SwiftUI, SwiftData, App Store prep, accessibility",
         {"swift-ios", "swiftui-migration", "swiftdata", "app-store-prep", "accessibility", "async-await",
          "privacy-manifest"},
         "apple.logo"},
        {"full-stack-web",
         "Full Stack Web",
         "React/Next.js, TypeScript, API design, databases",
         {"react-nextjs", "api-design", "database-design", "graphql"},
         "globe"},
        {"devops",
         "DevOps & Infrastructure",
         "Docker, CI/CD, Terraform, Kubernetes, monitoring",
         {"devops", "docker-deploy", "ci-cd", "terraform", "kubernetes", "aws-serverless",
          "platform-engineering", "observability"},
         "server.rack"},
        {"code-quality",
         "Code Quality",
         "Testing, code review, refactoring, documentation",
         {"testing", "code-review", "refactoring", "documentation", "security-audit", "performance"},
         "checkmark.shield"},
        {"ai-ml",
         "AI & Machine Learning",
         "CoreML, prompt engineering, MLX, RAG pipelines, fine-tuning",
         {"coreml-conversion", "prompt-engineering", "mlx-training", "fine-tuning", "rag-pipeline",
          "llm-observability", "ai-agent-design"},
         "brain"},
        {"data-engineering",
         "Data Engineering",
         "Data science, databases, RAG pipelines, analytics",
         {"data-science", "database-design", "rag-pipeline", "growth-analytics"},
         "cylinder.split.1x2"},
        {"mobile-cross-platform",
         "Mobile Cross-Platform",
         QStringLiteral("Flutter/Dart, React Native, Swift iOS \u2014 build for every screen"),
         {"flutter-dart", "react-nextjs", "swift-ios", "swiftui-migration"},
         "iphone.and.arrow.forward"},
        {"game-dev",
         "Game Development",
         "Unity, system design, performance optimization",
         {"unity-gamedev", "system-design", "performance"},
         "gamecontroller"},
        {"security-compliance",
         "Security & Compliance",
         "Pentesting, exploit analysis, incident response, privacy",
         {"security-audit", "privacy-manifest", "pentesting", "exploit-analysis", "incident-response",
          "network-forensics", "reverse-engineering"},
         "lock.shield"},
        {"research-writing",
         "Research & Writing",
         "Technical writing, documentation, research, competitive intel",
         {"research", "writing", "documentation", "technical-writing", "competitive-intel"},
         "text.book.closed"},
        {"startup-business",
         "Startup & Business",
         "Pitch decks, due diligence, competitive analysis, pricing, growth",
         {"pitch-deck", "technical-dd", "competitive-analysis", "product-strategy", "pricing-monetization",
          "growth-analytics", "cost-optimization"},
         "chart.line.uptrend.xyaxis"},
        {"backend-apis",
         "Backend & APIs",
         "API design, Python/FastAPI, GraphQL, database architecture",
         {"api-design", "python-fastapi", "graphql", "database-design"},
         "arrow.left.arrow.right"},
        {"cloud-serverless",
         "Cloud & Serverless",
         "AWS Lambda, Terraform, edge computing, containerized deploys",
         {"aws-serverless", "terraform", "edge-computing", "docker-deploy"},
         "cloud"},
        {"rust-systems",
         "Rust & Systems",
         "Rust, systems programming, architecture, performance tuning",
         {"rust-systems", "system-design", "performance"},
         "cpu"},
        {"debugging-troubleshooting",
         "Debugging & Troubleshooting",
         "Debugging, testing, observability, incident response",
         {"debugging", "testing", "observability", "incident-response"},
         "ant"},
        {"code-modernization",
         "Code Migration & Modernization",
         "Legacy migration, refactoring, SwiftUI migration, monorepo strategy",
         {"code-migration", "refactoring", "swiftui-migration", "monorepo"},
         "arrow.triangle.2.circlepath"},
        {"rapid-prototyping",
         "Rapid Prototyping",
         QStringLiteral("Ship fast \u2014 full-stack scaffolding, React, Flutter, quick iteration"),
         {"rapid-prototype", "full-stack", "react-nextjs", "flutter-dart"},
         "bolt.fill"},
        {"mcp-agents",
         "MCP & Agent Building",
         "Build MCP servers, design AI agents, prompt craft, LLM monitoring",
         {"mcp-server", "ai-agent-design", "prompt-engineering", "llm-observability"},
         "puzzlepiece.extension"},
        {"red-team",
         "Red Team & Offensive",
         "Pentesting, exploit analysis, reverse engineering, network forensics",
         {"pentesting", "exploit-analysis", "reverse-engineering", "network-forensics"},
         "shield.lefthalf.filled.slash"},
        {"combo-workflows",
         "Combo Workflows",
         "Pre-built multi-skill combos: architect, deep-dive, red-team, ship-it, teacher, war-room",
         {"combo-architect", "combo-deep-dive", "combo-red-team", "combo-ship-it", "combo-teacher",
          "combo-war-room"},
         "square.stack.3d.up"},
        {"strategic-intel",
         "Strategic Intelligence",
         "Competitive intel, market analysis, product strategy, cost optimization",
         {"competitive-intel", "competitive-analysis", "product-strategy", "cost-optimization",
          "technical-dd"},
         "binoculars"},
    };
    return packs;
}

// All five keys are written even when a value is empty, which fits decodeSkillPack(), where none
// of them is read as optional.
QJsonObject encodeSkillPack(const SkillPack& pack) {
    return QJsonObject{
        {skill_key::id, pack.id},
        {skill_key::name, pack.name},
        {skill_key::description, pack.description},
        {skill_key::skillBaseIds, JsonEncode::strings(pack.skillBaseIds)},
        {skill_key::icon, pack.icon},
    };
}

Decoded<SkillPack> decodeSkillPack(const QJsonValue& value, const QString& path) {
    JsonDecoder d(value, path);
    // The braces fill the fields in declaration order and also make the reads run from left to
    // right. Several of the fields are plain strings, so swapping two reads would still compile
    // and put the texts in the wrong places.
    SkillPack pack{d.string(skill_key::id), d.string(skill_key::name), d.string(skill_key::description),
                   d.stringArray(skill_key::skillBaseIds), d.string(skill_key::icon)};
    // The pack is handed over only through finish(), so the caller gets a Decoded result to test
    // and not a bare, perhaps half-filled pack.
    return d.finish(std::move(pack));
}

} // namespace tolva
