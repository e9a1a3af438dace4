/*
 * Scores how well a skill fits a request and holds the fixed set of built-in base ids.
 * relevanceScore() breaks the query into distinct lower-case words once, then adds up weighted
 * hits in the name and description, in the keyword table for the given file extensions and in the
 * body, and caps the sum. The tables are function-local statics, built on first use and then
 * shared by reference. Nothing here reads files or changes a skill.
 */
#include "core/skill.h"

#include "core/frontmatter.h"
#include "core/graphemes.h"

#include <QHash>
#include <QStringList>
#include <algorithm>

namespace tolva {

namespace {

// File types of the working directory, and the words that mark a skill for them.
const QHash<QString, QStringList>& extensionToKeywords() {
    // Keys are lower case with the leading dot and are looked up exactly, so ".SWIFT" or "swift"
    // finds nothing. Keywords must be lower case too, since they are searched for in lower-cased
    // text.
    static const QHash<QString, QStringList> table{
        {QStringLiteral(".swift"), {"swift", "ios", "swiftui", "swiftdata", "xcode"}},
        {QStringLiteral(".ts"), {"typescript", "react", "next", "node"}},
        {QStringLiteral(".tsx"), {"react", "typescript", "next"}},
        {QStringLiteral(".js"), {"javascript", "react", "node", "next"}},
        {QStringLiteral(".jsx"), {"react", "javascript"}},
        {QStringLiteral(".py"), {"python", "fastapi", "django", "data"}},
        {QStringLiteral(".rs"), {"rust", "systems"}},
        {QStringLiteral(".go"), {"go", "golang"}},
        {QStringLiteral(".dart"), {"flutter", "dart"}},
        {QStringLiteral(".tf"), {"terraform", "infrastructure"}},
        {QStringLiteral(".yml"), {"ci-cd", "docker", "kubernetes"}},
        {QStringLiteral(".yaml"), {"ci-cd", "docker", "kubernetes"}},
        {QStringLiteral(".dockerfile"), {"docker", "devops"}},
        {QStringLiteral(".graphql"), {"graphql", "api"}},
        {QStringLiteral(".sql"), {"database", "sql"}},
        {QStringLiteral(".cs"), {"unity", "csharp"}},
    };
    return table;
}

constexpr double kNameWordWeight = 0.3;
constexpr double kDescriptionWordWeight = 0.15;
constexpr double kKeywordWeight = 0.25;
constexpr double kBodyWordWeight = 0.05;
constexpr qsizetype kMinimumBodyWordLength = 4;

// The distinct lower-case words of `text`, split at spaces and tabs only. Runs of
// separators give no empty "word": blank text shares nothing with blank text.
QSet<QString> wordsOf(const QString& text) {
    QSet<QString> words;
    const QString lower = text.toLower();
    qsizetype start = 0;
    // Goes one step past the last character so that a word ending the text is stored too. The size
    // test comes first and keeps lower[i] from being read there.
    for (qsizetype i = 0; i <= lower.size(); ++i) {
        if (i == lower.size() || isHorizontalSpace(lower[i])) {
            // False for a second separator in a row: in "a  b" start is already 2 when i is 2, so
            // no empty word is added.
            if (i > start) {
                words.insert(lower.sliced(start, i - start));
            }
            start = i + 1;
        }
    }
    return words;
}

qsizetype sharedCount(const QSet<QString>& a, const QSet<QString>& b) {
    // Sets hold each word once, so repeating a word in the query or the name does not raise the
    // count.
    return std::count_if(a.cbegin(), a.cend(), [&](const QString& word) { return b.contains(word); });
}

} // namespace

QString skillBaseId(const QString& id) {
    // Only the first colon separates the scope: "global:a:b" gives "a:b", and "global:" gives an
    // empty text.
    const qsizetype colon = id.indexOf(u':');
    return colon < 0 ? id : id.mid(colon + 1);
}

QString Skill::baseId() const {
    return skillBaseId(id);
}

double Skill::relevanceScore(const QString& query, const QSet<QString>& fileExtensions) const {
    const QSet<QString> queryWords = wordsOf(query);
    const QString lowerName = name.toLower();
    const QString lowerDescription = description.toLower();

    // Whole words are compared here. The query "review swift code" against the name "Code Review"
    // shares two words and gives 0.6; "review," with its comma would not match.
    double score =
        kNameWordWeight * static_cast<double>(sharedCount(queryWords, wordsOf(name))) +
        kDescriptionWordWeight * static_cast<double>(sharedCount(queryWords, wordsOf(description)));

    for (const QString& extension : fileExtensions) {
        const auto keywords = extensionToKeywords().constFind(extension);
        if (keywords == extensionToKeywords().cend()) {
            continue;
        }
        for (const QString& keyword : *keywords) {
            // A substring search, unlike the word match above: with ".swift", a name containing
            // "SwiftUI" hits both "swift" and "swiftui" and adds 0.5. A keyword in both texts
            // counts once per extension, but again for another extension: "react" scores for ".ts"
            // and for ".tsx".
            if (lowerName.contains(keyword) || lowerDescription.contains(keyword)) {
                score += kKeywordWeight;
            }
        }
    }

    const QString lowerBody = body.toLower();
    for (const QString& word : queryWords) {
        // Short words such as "fix" would turn up in almost any body, so they are skipped. A word
        // adds 0.05 once, however often the body has it.
        if (Graphemes::count(word) >= kMinimumBodyWordLength && lowerBody.contains(word)) {
            score += kBodyWordWeight;
        }
    }
    // The parts can add up to more than 1, as four shared name words alone give 1.2. No part is
    // negative, so no lower bound is needed.
    return std::min(score, 1.0);
}

const QSet<QString>& Skill::builtInBaseIds() {
    static const QSet<QString> ids{
        "code-review",
        "debugging",
        "documentation",
        "refactoring",
        "research",
        "testing",
        "writing",
        "plan",
        "full-stack",
        "spec",
        "argue",
        "security-audit",
        "performance",
        "api-design",
        "database-design",
        "devops",
        "code-migration",
        "accessibility",
        "test-generation",
        "swift-ios",
        "ci-cd",
        "monorepo",
        "docker-deploy",
        "code-review-pr",
        "rapid-prototype",
        "swiftui-migration",
        "swiftdata",
        "async-await",
        "app-store-prep",
        "privacy-manifest",
        "coreml-conversion",
        "prompt-engineering",
        "mlx-training",
        "fine-tuning",
        "rag-pipeline",
        "llm-observability",
        "mcp-server",
        "ai-agent-design",
        "pitch-deck",
        "technical-dd",
        "competitive-analysis",
        "competitive-intel",
        "product-strategy",
        "pricing-monetization",
        "growth-analytics",
        "cost-optimization",
        "pentesting",
        "exploit-analysis",
        "incident-response",
        "network-forensics",
        "reverse-engineering",
        "technical-writing",
        "platform-engineering",
        "observability",
        "edge-computing",
        "regex",
        "graphql",
        "terraform",
        "kubernetes",
        "react-nextjs",
        "python-fastapi",
        "rust-systems",
        "flutter-dart",
        "unity-gamedev",
        "data-science",
        "aws-serverless",
        "system-design",
        "combo-architect",
        "combo-deep-dive",
        "combo-red-team",
        "combo-ship-it",
        "combo-teacher",
        "combo-war-room",
    };
    return ids;
}

} // namespace tolva
