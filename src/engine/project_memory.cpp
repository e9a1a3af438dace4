/*
 * Condenses a conversation into one memory entry and hands it to the given stores. save() picks
 * the last user and last assistant message, and buildToolCallSummary() walks all assistant
 * messages, counting tool calls by name and collecting file names and command words from their
 * JSON arguments. The counts then become phrases in a fixed order, whatever order the calls came
 * in. Nothing is kept here between calls.
 */
#include "engine/project_memory.h"

#include "core/uuid_text.h"

#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <initializer_list>

namespace tolva::ProjectMemory {

namespace {

// These limits shorten only the names in parentheses; the counts before them stay complete.
constexpr qsizetype kListedFiles = 5;
constexpr qsizetype kListedCommands = 3;

// A path's last component, as a file is named to the user.
QString lastPathComponent(const QString& path) {
    // "/src/guide/" gives "guide", and "/" stays "/" because the loop never removes the first
    // character. A bare "README.md" has no slash: lastIndexOf() returns -1, so the cut starts at 0
    // and keeps it whole.
    qsizetype end = path.size();
    while (end > 1 && path[end - 1] == u'/') {
        --end;
    }
    const QString trimmed = path.left(end);
    if (trimmed == u"/") {
        return trimmed;
    }
    return trimmed.mid(trimmed.lastIndexOf(u'/') + 1);
}

void addOnce(QStringList& list, const QString& text) {
    // An empty name or word would only show as a gap in the list.
    if (!text.isEmpty() && !list.contains(text)) {
        list.append(text);
    }
}

QString counted(qint64 n, const QString& singular, const QString& plural) {
    return QString::number(n) + (n == 1 ? singular : plural);
}

QString listed(const QStringList& names, qsizetype limit) {
    // With a limit of 3, the names a, b, c, d give " (a, b, c)", with no sign that one was left
    // out. No names give an empty string, so the phrase ends after its count.
    const QString joined = names.mid(0, limit).join(QStringLiteral(", "));
    return joined.isEmpty() ? QString() : QStringLiteral(" (") + joined + u')';
}

const Message* lastOfRole(const QList<Message>& messages, Message::Role role) {
    // Searches from the back. The result points into `messages` and is valid only while that list
    // lives unchanged; null means no message has the role.
    const auto found =
        std::find_if(messages.crbegin(), messages.crend(), [&](const Message& m) { return m.role == role; });
    return found != messages.crend() ? &*found : nullptr;
}

} // namespace

bool isEnabled(const UserDefaults& defaults) {
    return defaults.boolean(kEnabledKey).value_or(true);
}

QString buildToolCallSummary(const QList<Message>& messages) {
    QHash<QString, qint64> counts;
    QStringList files;
    QStringList commands;
    for (const Message& message : messages) {
        if (message.role != Message::Role::assistant || !message.toolCalls) {
            continue;
        }
        for (const ToolCall& call : *message.toolCalls) {
            // Counted before the arguments are parsed, so a call with broken or non-object JSON
            // still shows in the totals and merely adds no name.
            ++counts[call.name];
            const QJsonDocument document = QJsonDocument::fromJson(call.arguments.toUtf8());
            if (!document.isObject()) {
                continue;
            }
            const QJsonObject arguments = document.object();
            if (const QJsonValue path = arguments.value(QStringLiteral("path")); path.isString()) {
                addOnce(files, lastPathComponent(path.toString()));
            }
            if (const QJsonValue command = arguments.value(QStringLiteral("command")); command.isString()) {
                // Keeps the first word: "git status -s" becomes "git". A command that starts with
                // a space yields an empty word, which addOnce() drops.
                addOnce(commands, command.toString().section(u' ', 0, 0));
            }
        }
    }
    if (counts.isEmpty()) {
        return {};
    }
    // Adds up the calls of several tool names. value() with a default leaves the hash untouched,
    // where operator[] would insert missing names and make the later contains() test true for
    // tools never called.
    const auto sum = [&](std::initializer_list<const char*> names) {
        qint64 total = 0;
        for (const char* name : names) {
            total += counts.value(QString::fromLatin1(name), 0);
        }
        return total;
    };

    QStringList parts;
    if (const qint64 edits = sum({"edit_file", "write_file", "create_file", "append_file"}); edits >= 1) {
        parts.append(QStringLiteral("Edited ") +
                     counted(edits, QStringLiteral(" file"), QStringLiteral(" files")) +
                     listed(files, kListedFiles));
    }
    // Batch reads count only alongside single reads.
    if (counts.contains(QStringLiteral("read_file"))) {
        if (const qint64 reads = sum({"read_file", "batch_read_files"}); reads >= 1) {
            parts.append(QStringLiteral("Read ") +
                         counted(reads, QStringLiteral(" file"), QStringLiteral(" files")));
        }
    }
    if (const qint64 searches = sum({"search_files", "grep_search", "find_and_replace"}); searches >= 1) {
        parts.append(QStringLiteral("Searched ") + QString::number(searches) + u'x');
    }
    if (const qint64 runs = sum({"run_command"}); runs >= 1) {
        parts.append(QStringLiteral("Ran ") +
                     counted(runs, QStringLiteral(" command"), QStringLiteral(" commands")) +
                     listed(commands, kListedCommands));
    }
    if (sum({"run_tests"}) >= 1) {
        parts.append(QStringLiteral("Ran tests"));
    }
    if (sum({"git_commit"}) >= 1) {
        parts.append(QStringLiteral("Committed"));
    }
    if (const qint64 searches = sum({"web_search"}); searches >= 1) {
        parts.append(QStringLiteral("Web search ") + QString::number(searches) + u'x');
    }
    if (const qint64 deletions = sum({"delete_file"}); deletions >= 1) {
        parts.append(QStringLiteral("Deleted ") +
                     counted(deletions, QStringLiteral(" file"), QStringLiteral(" files")));
    }
    // Calls that fall in none of these kinds leave the list empty, and the join is then an empty
    // string.
    return parts.join(QStringLiteral(", "));
}

void save(const Conversation& conversation, const QList<std::shared_ptr<ProjectMemoryStore>>& stores) {
    // Each is the last of its own role, searched separately, so the two need not be neighbours.
    // Both point into `conversation`, which must stay unchanged until the stores have been
    // written.
    const Message* answer = lastOfRole(conversation.messages, Message::Role::assistant);
    const Message* request = lastOfRole(conversation.messages, Message::Role::user);
    if (!answer || !request) {
        return;
    }
    const QString summary = buildToolCallSummary(conversation.messages);
    const QString conversationId = uuidText(conversation.id);
    // Every store gets the same four values, under the same conversation id.
    for (const auto& store : stores) {
        store->addEntry(conversationId, request->content, answer->content, summary);
    }
}

} // namespace tolva::ProjectMemory
