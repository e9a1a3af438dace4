/*
 * Suggestions are chosen by plain substring search over the lowercased answer. generate() goes
 * through groups of keywords in a fixed order, collects the suggestions of each group that matches
 * and then cuts the list to the limit, so the order of the groups is their priority. The texts are
 * compile-time constants, turned into strings only when offered; symbols() reads its icons from
 * the same constants.
 */
#include "engine/keyword_follow_up_generator.h"

#include <QUuid>
#include <initializer_list>

namespace tolva {

namespace {

using Category = FollowUpSuggestion::Category;

struct KeywordSuggestion {
    const char16_t* label;
    const char16_t* prompt;
    const char16_t* icon;
    Category category;
};

constexpr KeywordSuggestion kWriteTests{u"Write tests",
                                        u"Write comprehensive tests for the code you just provided.",
                                        u"checkmark.diamond", Category::test};
constexpr KeywordSuggestion kExplainCode{u"Explain this code",
                                         u"Explain the code you just wrote step by step.",
                                         u"text.magnifyingglass", Category::explain};
constexpr KeywordSuggestion kShowFix{
    u"Show the fix", u"Show me the complete fix with the full file contents.", u"wrench", Category::fix};
constexpr KeywordSuggestion kWhy{u"Why did this happen?", u"Explain the root cause of this error in detail.",
                                 u"questionmark.circle", Category::explain};
constexpr KeywordSuggestion kRunBuild{u"Run the build", u"Build the project and show me any errors.",
                                      u"hammer", Category::deploy};
constexpr KeywordSuggestion kReview{u"Review changes", u"Show me a git diff of all changes made so far.",
                                    u"arrow.left.arrow.right", Category::expand};
constexpr KeywordSuggestion kApply{u"Apply changes", u"Apply the refactoring changes to the actual files.",
                                   u"checkmark.circle", Category::refactor};
constexpr KeywordSuggestion kExecutePlan{u"Execute the plan",
                                         u"Execute this plan step by step. Start with step 1.", u"play.fill",
                                         Category::deploy};

// symbols() sees only what is listed here. A new constant that generate() offers must be added
// too, or its icon will be missing from that list.
constexpr const KeywordSuggestion* kAll[] = {&kWriteTests, &kExplainCode, &kShowFix, &kWhy,
                                             &kRunBuild,   &kReview,      &kApply,   &kExecutePlan};

// Matches inside words as well: "fix" is found in "prefix" and "class" in "classic". The
// comparison is case-sensitive and the caller passes lowercased text, so a keyword with a capital
// letter would never match.
bool containsAny(const QString& text, std::initializer_list<const char16_t*> keywords) {
    for (const char16_t* keyword : keywords) {
        if (text.contains(QStringView(keyword))) {
            return true;
        }
    }
    return false;
}

// The id is new on each call, so the same suggestion offered for two answers has two different
// ids.
void append(QList<FollowUpSuggestion>& list, const KeywordSuggestion& suggestion) {
    list.append(FollowUpSuggestion{
        .id = QUuid::createUuid(),
        .label = QString::fromUtf16(suggestion.label),
        .prompt = QString::fromUtf16(suggestion.prompt),
        .icon = QString::fromUtf16(suggestion.icon),
        .category = suggestion.category,
    });
}

} // namespace

QStringList KeywordFollowUpGenerator::symbols() {
    QStringList symbols;
    for (const KeywordSuggestion* suggestion : kAll) {
        symbols.append(QString::fromUtf16(suggestion->icon));
    }
    // The icons listed now all differ; this matters once two suggestions share one.
    symbols.removeDuplicates();
    return symbols;
}

QList<FollowUpSuggestion> KeywordFollowUpGenerator::generate(const QString& answer, AgentMode mode) const {
    QList<FollowUpSuggestion> suggestions;
    if (mode == AgentMode::fullStack) {
        return suggestions;
    }
    const QString text = answer.toLower();
    if (containsAny(text, {u"```", u"function", u"class", u"struct"})) {
        append(suggestions, kWriteTests);
        append(suggestions, kExplainCode);
    }
    if (containsAny(text, {u"error", u"fix", u"bug", u"issue"})) {
        append(suggestions, kShowFix);
        append(suggestions, kWhy);
    }
    if (containsAny(text, {u"created", u"modified", u"updated", u"wrote"})) {
        append(suggestions, kRunBuild);
        append(suggestions, kReview);
    }
    if (containsAny(text, {u"refactor", u"improve", u"optimize"})) {
        append(suggestions, kApply);
    }
    // Plan mode offers this without any keyword, but it still comes last: a plan that mentions an
    // "error" fills both places with the fix and its cause, and this one is cut.
    if (mode == AgentMode::plan || containsAny(text, {u"plan", u"step"})) {
        append(suggestions, kExecutePlan);
    }
    // For "Fixed the bug in this function and updated the plan", the groups collect 2 + 2 + 2 + 1
    // = 7 suggestions, and only the first two, for tests and an explanation, remain.
    if (suggestions.size() > kMaxSuggestions) {
        suggestions.resize(kMaxSuggestions);
    }
    return suggestions;
}

const KeywordFollowUpGenerator& KeywordFollowUpGenerator::shared() {
    // Built on the first call, and only once even if several threads make it together. It holds no
    // state, so they can all use the one instance.
    static const KeywordFollowUpGenerator generator;
    return generator;
}

} // namespace tolva
