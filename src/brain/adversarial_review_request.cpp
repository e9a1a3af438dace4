/*
 * Builds the text sent to the reviewing model: fixed instructions as the system message, then the
 * changes and the conversation context as the user message. The instructions and the reply parser
 * form a contract, since the JSON member names, severities and categories named here are the ones
 * the parser looks up. Contents and context are cut to fixed lengths, which bounds each piece, but
 * the number of changes is not limited here.
 */
#include "brain/adversarial_review_request.h"

#include "core/graphemes.h"

#include <QStringList>

namespace tolva::AdversarialReviewRequest {

const QString& systemPrompt() {
    // Joined once, at the first call, and shared by later ones. Renaming a member, severity or
    // category here needs the same change in parseSingleFinding or the RawValues tables; otherwise
    // findings are dropped or fall back to the defaults. The empty array it asks for when the code
    // looks correct becomes a report without findings.
    static const QString prompt =
        QStringList{
            QStringLiteral(
                "You are a ruthless code reviewer \u2014 a \"red team\" critic. Your ONLY job is to find "
                "problems in the code changes below. You are adversarial: assume the code has bugs until "
                "proven otherwise."),
            QString(),
            QStringLiteral("Look for:"),
            QStringLiteral("1. **Bugs**: Logic errors, off-by-one, nil/null issues, type mismatches"),
            QStringLiteral(
                "2. **Security**: Injection, hardcoded secrets, insecure defaults, missing auth checks"),
            QStringLiteral(
                "3. **Edge cases**: Empty inputs, large inputs, concurrent access, race conditions"),
            QStringLiteral("4. **Error handling**: Missing catches, swallowed errors, incorrect error types"),
            QStringLiteral("5. **Performance**: O(n\u00b2) where O(n) is possible, unnecessary allocations, "
                           "retain cycles"),
            QStringLiteral("6. **API misuse**: Deprecated APIs, incorrect framework usage, platform gotchas"),
            QStringLiteral(
                "7. **Concurrency**: Data races, deadlocks, missing @MainActor, Sendable violations"),
            QString(),
            QStringLiteral("Respond with ONLY valid JSON \u2014 an array of findings:"),
            QStringLiteral("["),
            QStringLiteral("  {"),
            QStringLiteral("    \"severity\": \"critical\","),
            QStringLiteral("    \"category\": \"Bug\","),
            QStringLiteral("    \"title\": \"Short title\","),
            QStringLiteral("    \"description\": \"What's wrong and why it matters\","),
            QStringLiteral("    \"filePath\": \"path/to/file.swift\","),
            QStringLiteral("    \"lineRange\": \"42-45\","),
            QStringLiteral("    \"suggestedFix\": \"How to fix it\""),
            QStringLiteral("  }"),
            QStringLiteral("]"),
            QString(),
            QStringLiteral("If the code looks correct, return an empty array: []"),
            QStringLiteral("Severity levels: info, warning, critical, blocker"),
            QStringLiteral("Categories: Bug, Security, Performance, Edge Case, Error Handling, Concurrency, "
                           "Memory Leak, "
                           "API Misuse, Code Smell"),
            QString(),
            QStringLiteral("Be specific. No vague findings. Every finding must point to a concrete problem."),
        }
            .join(u'\n');
    return prompt;
}

QString renderChange(const CodeChange& change) {
    QString block =
        QStringLiteral("**") + rawValue(change.operation) + QStringLiteral("** `") + change.filePath + u'`';
    // A change without content gives its heading line alone, while content that is present but
    // empty still gives both fence lines with an empty line between them. Content of 5000
    // characters is cut to its first 2000, with no mark in the text that something was left out.
    if (change.content) {
        block += QStringLiteral("\n```\n") + Graphemes::prefix(*change.content, kContentCharacters) +
                 QStringLiteral("\n```");
    }
    return block;
}

QString userContent(const QList<CodeChange>& changes, const QString& conversationContext) {
    QStringList blocks;
    blocks.reserve(changes.size());
    for (const CodeChange& change : changes) {
        blocks.append(renderChange(change));
    }
    // Blank lines separate the changes from each other and from the context; the "Context: " label
    // stays even when the context is empty.
    return QStringLiteral("Review these code changes:\n\n") + blocks.join(QStringLiteral("\n\n")) +
           QStringLiteral("\n\nContext: ") + Graphemes::prefix(conversationContext, kContextCharacters);
}

QList<Message> messages(const QList<CodeChange>& changes, const QString& conversationContext, Date now) {
    // The instructions come first, and both messages carry the same time.
    return {
        Message::make(Message::Role::system, systemPrompt(), std::nullopt, std::nullopt, now),
        Message::make(Message::Role::user, userContent(changes, conversationContext), std::nullopt,
                      std::nullopt, now),
    };
}

} // namespace tolva::AdversarialReviewRequest
