/*
 * Rewrites files by regular expression and answers three small text requests, about cron
 * expressions, JSON checks and questions to the user. Registration puts all four in a routing
 * table; the rewrite has its own asynchronous executor, while the others are plain functions that
 * turn arguments straight into an answer string. A rewrite resolves and judges its path first,
 * then reads, matches and writes in one job on a worker. The new text is built wholly in memory,
 * so a bad pattern or a stopped search returns before the write. Failures come back as answer text
 * too.
 */
#include "tools/exec/text_utility_tools.h"

#include "tools/exec/judged_places.h"
#include "tools/exec/synchronous_function_executor.h"
#include "tools/exec/text_file.h"
#include "tools/exec/tool_paths.h"
#include "tools/exec/worker_task.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <memory>
#include <unicode/regex.h>
#include <unicode/unistr.h>
#include <unicode/utypes.h>

namespace tolva {

namespace {

// Both string types hold UTF-16, so the units are copied as they are, with no conversion. The
// QString owns its copy and may outlive the ICU string, which is a temporary when it comes from
// group().
QString fromIcu(const icu::UnicodeString& text) {
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

// The part of the template after the match: "$" and digits name a group (as many
// digits as still name one), a backslash makes the next character literal, and a
// "$" before anything else is itself.
void appendExpansion(QString& out, QStringView replacement, const icu::RegexMatcher& matcher,
                     UErrorCode& status) {
    const int32_t groups = matcher.groupCount();
    // Gives -1 past the end as well as for anything but an ASCII digit, so the callers below need
    // no bounds check of their own.
    const auto digit = [&replacement](qsizetype at) -> int {
        return at < replacement.size() && replacement[at] >= u'0' && replacement[at] <= u'9'
                   ? replacement[at].unicode() - u'0'
                   : -1;
    };
    for (qsizetype i = 0; i < replacement.size();) {
        const QChar c = replacement[i];
        // A backslash that ends the template has nothing to escape and falls through to the last
        // branch, which keeps it as itself.
        if (c == u'\\' && i + 1 < replacement.size()) {
            out.append(replacement[i + 1]);
            i += 2;
        } else if (c == u'$' && digit(i + 1) >= 0) {
            int group = digit(i + 1);
            i += 2;
            // Takes another digit only while the number still names a group. With one group, "$12"
            // is group 1 followed by a literal "2"; with twelve groups it is group 12. "$0" is the
            // whole match, and "$01" reads on to group 1.
            while (digit(i) >= 0 && group * 10 + digit(i) <= groups) {
                group = group * 10 + digit(i);
                ++i;
            }
            // A single digit above the group count stands for nothing: with two groups, "$5" is
            // dropped from the output.
            if (group <= groups) {
                out.append(fromIcu(matcher.group(group, status)));
            }
        } else {
            out.append(c);
            ++i;
        }
    }
}

// These texts carry their own "Error: " prefix, so the caller returns them unchanged. They may
// promise an unchanged file because matching ends before the write starts.
QString matchFailure(UErrorCode status) {
    switch (status) {
    case U_REGEX_TIME_OUT:
    case U_REGEX_STACK_OVERFLOW:
        return QStringLiteral("Error: the pattern took too long to match (it backtracks without end on this "
                              "text); nothing was replaced and the file is unchanged");
    case U_REGEX_STOPPED_BY_CALLER:
        return QStringLiteral("Error: stopped; the file is unchanged");
    default:
        return QStringLiteral("Error: matching failed (%1); the file is unchanged")
            .arg(QLatin1StringView(u_errorName(status)));
    }
}

// Stops a search once the run that asked for it is cancelled.
UBool continueUnlessCancelled(const void* context, int32_t) {
    // Returning false makes ICU end the search with U_REGEX_STOPPED_BY_CALLER, which
    // matchFailure() words as a stop. The context is the token's address, so the token must
    // outlive the matcher.
    return !static_cast<const CancellationToken*>(context)->isCancelled();
}

struct Rewrite {
    QString text;
    qsizetype count = 0;
};

// Replaces every match and counts them, touching no file. With "(\d)" and "<$1>", "a1b2c" becomes
// "a<1>b<2>c" with a count of 2: "a" and "b" are copied as the gaps before the matches, and "c" as
// the tail.
std::expected<Rewrite, QString> rewritten(const QString& text, const QString& pattern,
                                          const QString& replacement, const CancellationToken& cancellation) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError where{};
    const std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(
        icu::UnicodeString(reinterpret_cast<const UChar*>(pattern.utf16()), int32_t(pattern.size())), 0,
        where, status));
    if (U_FAILURE(status)) {
        return std::unexpected(QStringLiteral("Error: invalid regular expression at offset %1 (%2)")
                                   .arg(where.offset)
                                   .arg(QLatin1StringView(u_errorName(status))));
    }
    // The matcher reads the subject in place: it must outlive the matcher.
    const icu::UnicodeString subject(reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
    const std::unique_ptr<icu::RegexMatcher> matcher(compiled->matcher(subject, status));
    // The limit counts steps of ICU's match engine rather than clock time; passing it ends the
    // search with U_REGEX_TIME_OUT. Both this and the callback must be set before the first
    // find().
    matcher->setTimeLimit(RegexReplaceExecutor::kStepLimit, status);
    matcher->setMatchCallback(continueUnlessCancelled, &cancellation, status);
    if (U_FAILURE(status)) {
        return std::unexpected(matchFailure(status));
    }
    Rewrite result;
    // End of the last match in `text`. ICU's offsets count UTF-16 units, as QString's do, so they
    // index `text` directly.
    qsizetype copied = 0;
    // An empty match counts too, and find() then moves on by itself: "x*" replaced by "-" turns
    // "ab" into "-a-b-" with a count of 3.
    while (matcher->find(status)) {
        const int32_t start = matcher->start(status);
        result.text.append(QStringView(text).mid(copied, start - copied));
        appendExpansion(result.text, replacement, *matcher, status);
        copied = matcher->end(status);
        ++result.count;
    }
    // find() gives false both when no match is left and when the search failed; only the status
    // tells them apart. Without this check a stopped search would pass for a finished one and a
    // partly replaced text would be written.
    if (U_FAILURE(status)) {
        return std::unexpected(matchFailure(status));
    }
    result.text.append(QStringView(text).mid(copied));
    return result;
}

QCoro::Task<QString> replaceInFile(QJsonObject object, ToolContext context) {
    const ToolArguments arguments(std::move(object));
    const std::optional<QString> path = arguments.text(u"path");
    const std::optional<QString> pattern = arguments.text(u"pattern");
    const std::optional<QString> replacement = arguments.text(u"replacement");
    if (!path || !pattern || !replacement) {
        co_return QStringLiteral("Error: missing 'path', 'pattern', or 'replacement' parameter");
    }
    const QString resolved = ToolPaths::resolvePath(*path, context.workingDirectory);
    const auto place = JudgedPlaces::find(context, resolved);
    if (!place) {
        co_return place.error();
    }
    // The job owns copies of all it uses, the cancellation token included, so nothing in it refers
    // back to this coroutine's variables.
    QCoro::Task<QString> working = runOnWorker([resolved, place = *place, pattern = *pattern,
                                                replacement = *replacement,
                                                cancellation = context.cancellation]() -> QString {
        const std::expected<QString, QString> text = TextFile::read(place);
        if (!text) {
            return QStringLiteral("Error: ") + text.error();
        }
        const std::expected<Rewrite, QString> result = rewritten(*text, pattern, replacement, cancellation);
        if (!result) {
            return result.error();
        }
        // Reached with no match as well: the same text is then written back and the answer reports
        // "Replaced 0 matches".
        if (const std::expected<void, QString> written = TextFile::write(place, result->text); !written) {
            return QStringLiteral("Error: ") + written.error();
        }
        return QStringLiteral("Replaced %1 %2 in %3")
            .arg(result->count)
            .arg(result->count == 1 ? QStringLiteral("match") : QStringLiteral("matches"), resolved);
    });
    co_return co_await working;
}

QString cronParse(const ToolArguments& arguments, const ToolContext&) {
    const std::optional<QString> expression = arguments.text(u"expression");
    if (!expression) {
        return QStringLiteral("Error: missing 'expression' parameter");
    }
    const QStringList pieces = expression->split(u' ');
    if (pieces.size() < 5) {
        return QStringLiteral(
            "Error: invalid cron expression (need at least 5 fields: min hour dom month dow)");
    }
    static const QString names[] = {QStringLiteral("Minute"), QStringLiteral("Hour"),
                                    QStringLiteral("Day of Month"), QStringLiteral("Month"),
                                    QStringLiteral("Day of Week")};
    QString answer =
        QStringLiteral("Cron Expression: ") + *expression + QStringLiteral("\n\nField Breakdown:\n");
    for (int i = 0; i < 5; ++i) {
        answer += QStringLiteral("  ") + names[i] + QStringLiteral(": ") + pieces[i] + u'\n';
    }
    // The split keeps empty pieces, so joining with one space restores the rest exactly, runs of
    // spaces included.
    if (pieces.size() > 5) {
        answer += QStringLiteral("  Command: ") + pieces.mid(5).join(u' ') + u'\n';
    }
    const auto any = [](const QString& piece) { return piece == u"*"; };
    answer += QStringLiteral("\nDescription: Runs");
    answer += any(pieces[0]) ? QStringLiteral(" every minute") : QStringLiteral(" at minute ") + pieces[0];
    const QString phrases[] = {QStringLiteral(" of hour "), QStringLiteral(" on day "),
                               QStringLiteral(" of month "), QStringLiteral(" on weekday ")};
    // The minute already has its own wording, so `phrases` starts at the hour and lies one behind
    // `pieces`.
    for (int i = 1; i < 5; ++i) {
        if (!any(pieces[i])) {
            answer += phrases[i - 1] + pieces[i];
        }
    }
    return answer;
}

// A document or schema text read as JSON whose top level is an object or an array.
std::expected<QJsonDocument, QString> parsedJson(const QString& text) {
    QJsonParseError error;
    // The error offset counts bytes of this UTF-8 form, so a character such as "é" before the
    // error adds two.
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        return std::unexpected(
            QStringLiteral("Error parsing JSON: %1 at offset %2").arg(error.errorString()).arg(error.offset));
    }
    if (!document.isObject() && !document.isArray()) {
        return std::unexpected(
            QStringLiteral("Error parsing JSON: the top level is not an object or an array"));
    }
    return document;
}

// Judges only which names stand at the top level of an object; value types and nested objects are
// not looked at. An array passes under any schema that parses.
QString validateAgainstSchema(const ToolArguments& arguments, const ToolContext&) {
    const std::optional<QString> json = arguments.text(u"json");
    if (!json) {
        return QStringLiteral("Error: missing 'json' parameter");
    }
    const std::optional<QString> schemaText = arguments.text(u"schema");
    if (!schemaText) {
        return QStringLiteral("Error: missing 'schema' parameter");
    }
    const std::expected<QJsonDocument, QString> document = parsedJson(*json);
    if (!document) {
        return document.error();
    }
    const std::expected<QJsonDocument, QString> schemaDocument = parsedJson(*schemaText);
    if (!schemaDocument) {
        return schemaDocument.error();
    }
    // A schema that is no object holds no rule.
    const QJsonObject schema = schemaDocument->object();
    QStringList errors;
    if (document->isObject()) {
        const QJsonObject members = document->object();
        const ToolArguments rules(schema);
        for (const QString& name : rules.textList(u"required").value_or(QStringList())) {
            if (!members.contains(name)) {
                errors.append(QStringLiteral("Missing required field: '%1'").arg(name));
            }
        }
        const QJsonValue properties = schema.value(u"properties");
        const QJsonValue additional = schema.value(u"additionalProperties");
        // Extra members are errors only under a literal false beside a "properties" object.
        // Requiring "a", declaring only "a" and receiving {"b":1} gives two errors: "a" missing
        // and "b" unexpected.
        if (properties.isObject() && additional.isBool() && !additional.toBool()) {
            const QJsonObject declared = properties.toObject();
            for (auto member = members.begin(); member != members.end(); ++member) {
                if (!declared.contains(member.key())) {
                    errors.append(QStringLiteral("Unexpected field: '%1'").arg(member.key()));
                }
            }
        }
    }
    if (errors.isEmpty()) {
        return QStringLiteral("Validation passed. JSON conforms to schema.");
    }
    return QStringLiteral("Validation failed (%1 %2):\n  • ")
               .arg(errors.size())
               .arg(errors.size() == 1 ? QStringLiteral("error") : QStringLiteral("errors")) +
           errors.join(QStringLiteral("\n  • "));
}

// Does not wait for a reply: the question itself is the tool's result.
QString askUser(const ToolArguments& arguments, const ToolContext&) {
    const std::optional<QString> question = arguments.text(u"question");
    if (!question) {
        return QStringLiteral("Error: missing 'question' parameter");
    }
    QString answer = QStringLiteral("[ASK_USER] ") + *question;
    const QStringList options = arguments.textList(u"options").value_or(QStringList());
    if (!options.isEmpty()) {
        QStringList numbered;
        for (qsizetype i = 0; i < options.size(); ++i) {
            // The option text goes in last, so a "%1" inside it stays as written.
            numbered.append(QStringLiteral("%1) %2").arg(i + 1).arg(options[i]));
        }
        answer += QStringLiteral("\nOptions: ") + numbered.join(QStringLiteral(", "));
    }
    return answer + QStringLiteral("\n\nPlease reply with your answer to continue.");
}

} // namespace

// The coroutine takes both values into its own frame and uses nothing of this executor.
QCoro::Task<QString> RegexReplaceExecutor::execute(QJsonObject arguments, ToolContext context) {
    return replaceInFile(std::move(arguments), std::move(context));
}

QStringList registerTextUtilityTools(ToolRoutingTable& table) {
    return table.addAll({
        {QStringLiteral("regex_replace"), std::make_shared<RegexReplaceExecutor>()},
        {QStringLiteral("cron_parse"), answeringWith(cronParse)},
        {QStringLiteral("json_schema_validate"), answeringWith(validateAgainstSchema)},
        {QStringLiteral("ask_user"), answeringWith(askUser)},
    });
}

} // namespace tolva
