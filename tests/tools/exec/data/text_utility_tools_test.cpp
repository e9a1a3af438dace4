// regex_replace on real files, cron_parse, json_schema_validate and ask_user.

#include "support/qt_printers.h"
#include "tools/exec/text_utility_tools.h"
#include "tools/exec/tool_harness.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace tolva {
namespace {

class TextUtilityTools : public testing::Test, public test::TemporaryProject {
protected:
    TextUtilityTools() { registerTextUtilityTools(table); }

    QString call(const QString& tool, const QJsonObject& arguments) const {
        return test::callTool(table, tool, arguments, root());
    }

    QString replace(const QString& file, const QString& pattern, const QString& replacement) const {
        return call(QStringLiteral("regex_replace"),
                    {{"path", file}, {"pattern", pattern}, {"replacement", replacement}});
    }

    ToolRoutingTable table;
};

TEST_F(TextUtilityTools, RegexReplaceRewritesTheFileByTheTemplate) {
    struct Case {
        QByteArray before;
        QString pattern;
        QString replacement;
        QString answer; // after "Replaced "
        QByteArray after;
    } cases[] = {
        {"key=value", QStringLiteral(R"((\w+)=(\w+))"), QStringLiteral("$2=$1"), QStringLiteral("1 match"),
         "value=key"},
        {"a=1\nb=2\n", QStringLiteral(R"(^(\w)=)"), QStringLiteral("$1:"), QStringLiteral("1 match"),
         "a:1\nb=2\n"},
        {"abc", QStringLiteral("x+"), QStringLiteral("y"), QStringLiteral("0 matches"), "abc"},
        // A backslash makes "$" literal; "$10" with one group is group 1 then "0";
        // a "$" before a letter is itself; a missing group is empty.
        {"ab", QStringLiteral("(a)"), QStringLiteral(R"(\$1 $10 $x $7)"), QStringLiteral("1 match"),
         "$1 a0 $x b"},
        {"aaa", QStringLiteral("a*"), QStringLiteral("<$0>"), QStringLiteral("2 matches"), "<aaa><>"},
        {"Grüße straße", QStringLiteral("\\bstr(\\w+)"), QStringLiteral("S$1"), QStringLiteral("1 match"),
         "Grüße Saße"},
    };
    for (const Case& c : cases) {
        const QString file = write(QStringLiteral("config.txt"), c.before);
        EXPECT_EQ(replace(QStringLiteral("config.txt"), c.pattern, c.replacement),
                  QStringLiteral("Replaced ") + c.answer + QStringLiteral(" in ") + file)
            << c.pattern.toStdString();
        EXPECT_EQ(read(QStringLiteral("config.txt")), c.after) << c.pattern.toStdString();
    }
}

TEST_F(TextUtilityTools, RegexReplaceKeepsTheFileModeAndLeavesTheFileAloneOnEveryFailure) {
    const QString script = write(QStringLiteral("run.sh"), "#!/bin/sh\necho old\n");
    ASSERT_TRUE(QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                                  QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                                  QFileDevice::ExeOther));
    const QFileDevice::Permissions before = QFile::permissions(script);
    EXPECT_EQ(replace(QStringLiteral("run.sh"), QStringLiteral("old"), QStringLiteral("new")),
              QStringLiteral("Replaced 1 match in ") + script);
    EXPECT_EQ(read(QStringLiteral("run.sh")), "#!/bin/sh\necho new\n");
    EXPECT_EQ(QFile::permissions(script), before);

    const QByteArray runaway = QByteArray(40, 'a') + 'b';
    write(QStringLiteral("data.txt"), runaway);
    write(QStringLiteral("latin1.txt"), "caf\xE9");
    QDir(root()).mkdir(QStringLiteral("folder"));
    struct Case {
        QString file;
        QString pattern;
        QString beginning;
    } cases[] = {
        {QStringLiteral("data.txt"), QStringLiteral("[abc"),
         QStringLiteral("Error: invalid regular expression at offset")},
        {QStringLiteral("data.txt"), QStringLiteral("(a+)+$"),
         QStringLiteral("Error: the pattern took too long")},
        {QStringLiteral("latin1.txt"), QStringLiteral("caf"), QStringLiteral("Error: ")},
        {QStringLiteral("folder"), QStringLiteral("x"), QStringLiteral("Error: ")},
        {QStringLiteral("missing.txt"), QStringLiteral("x"), QStringLiteral("Error: ")},
    };
    for (const Case& c : cases) {
        const QString answer = replace(c.file, c.pattern, QStringLiteral("z"));
        EXPECT_TRUE(answer.startsWith(c.beginning))
            << c.pattern.toStdString() << ": " << answer.toStdString();
    }
    EXPECT_EQ(read(QStringLiteral("data.txt")), runaway);
    EXPECT_EQ(read(QStringLiteral("latin1.txt")), "caf\xE9");
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("missing.txt"))));

    for (const QJsonObject& arguments :
         {QJsonObject{{"path", "data.txt"}, {"pattern", "a"}},
          QJsonObject{{"path", "data.txt"}, {"pattern", 1}, {"replacement", "b"}}, QJsonObject{}}) {
        EXPECT_EQ(call(QStringLiteral("regex_replace"), arguments),
                  QStringLiteral("Error: missing 'path', 'pattern', or 'replacement' parameter"));
    }
}

TEST_F(TextUtilityTools, RegexReplaceStopsWhenTheRunIsCancelled) {
    write(QStringLiteral("data.txt"), QByteArray(40, 'a') + 'b');
    ToolContext context;
    context.workingDirectory = root();
    context.cancellation.cancel();
    const QString answer = QCoro::waitFor(
        table.find(QStringLiteral("regex_replace"))
            ->execute({{"path", "data.txt"}, {"pattern", "(a+)+$"}, {"replacement", "z"}}, context));
    EXPECT_EQ(answer, QStringLiteral("Error: stopped; the file is unchanged"));
}

TEST_F(TextUtilityTools, CronParseLaysOutTheFieldsAsWritten) {
    const QString breakdown = QStringLiteral("\n\nField Breakdown:\n");
    struct Case {
        QString expression;
        QString expected;
    } cases[] = {
        {QStringLiteral("* * * * *"),
         QStringLiteral("Cron Expression: * * * * *") + breakdown +
             QStringLiteral("  Minute: *\n  Hour: *\n  Day of Month: *\n  Month: *\n  Day of Week: *\n"
                            "\nDescription: Runs every minute")},
        {QStringLiteral("0 0 1 1 *"),
         QStringLiteral("Cron Expression: 0 0 1 1 *") + breakdown +
             QStringLiteral("  Minute: 0\n  Hour: 0\n  Day of Month: 1\n  Month: 1\n  Day of Week: *\n"
                            "\nDescription: Runs at minute 0 of hour 0 on day 1 of month 1")},
        {QStringLiteral("*/15 9-17 * * 1-5 backup.sh --all"),
         QStringLiteral("Cron Expression: */15 9-17 * * 1-5 backup.sh --all") + breakdown +
             QStringLiteral(
                 "  Minute: */15\n  Hour: 9-17\n  Day of Month: *\n  Month: *\n  Day of Week: 1-5\n"
                 "  Command: backup.sh --all\n\nDescription: Runs at minute */15 of hour 9-17 on weekday "
                 "1-5")},
        // Two blanks make an empty hour, and the last star becomes the command.
        {QStringLiteral("5  * * * *"),
         QStringLiteral("Cron Expression: 5  * * * *") + breakdown +
             QStringLiteral(
                 "  Minute: 5\n  Hour: \n  Day of Month: *\n  Month: *\n  Day of Week: *\n  Command: *\n"
                 "\nDescription: Runs at minute 5 of hour ")},
        {QStringLiteral("* * * *"),
         QStringLiteral("Error: invalid cron expression (need at least 5 fields: min hour dom month dow)")},
        {QStringLiteral("*\t*\t*\t*\t*"),
         QStringLiteral("Error: invalid cron expression (need at least 5 fields: min hour dom month dow)")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(call(QStringLiteral("cron_parse"), {{"expression", c.expression}}), c.expected)
            << c.expression.toStdString();
    }
    EXPECT_EQ(call(QStringLiteral("cron_parse"), {{"expression", 5}}),
              QStringLiteral("Error: missing 'expression' parameter"));
}

TEST_F(TextUtilityTools, JsonSchemaValidateChecksRequiredAndUnexpectedMembersOnly) {
    const QString passed = QStringLiteral("Validation passed. JSON conforms to schema.");
    struct Case {
        QString json;
        QString schema;
        QString expected;
    } cases[] = {
        {QStringLiteral("{}"), QStringLiteral(R"({"required":["a","b"]})"),
         QStringLiteral("Validation failed (2 errors):\n  • Missing required field: 'a'\n  • Missing "
                        "required field: 'b'")},
        {QStringLiteral(R"({"a":null})"), QStringLiteral(R"({"required":["a"]})"), passed},
        {QStringLiteral(R"({"a":1,"z":2})"), QStringLiteral(R"({"properties":{"a":{}}})"), passed},
        {QStringLiteral(R"({"a":1,"z":2})"),
         QStringLiteral(R"({"properties":{"a":{}},"additionalProperties":"no"})"), passed},
        {QStringLiteral(R"({"a":1,"z":2})"),
         QStringLiteral(R"({"properties":{"a":{}},"additionalProperties":false})"),
         QStringLiteral("Validation failed (1 error):\n  • Unexpected field: 'z'")},
        {QStringLiteral(R"({"z":2})"),
         QStringLiteral(R"({"required":["a"],"properties":{"a":{}},"additionalProperties":false})"),
         QStringLiteral(
             "Validation failed (2 errors):\n  • Missing required field: 'a'\n  • Unexpected field: 'z'")},
        // Types are not checked; a list with a non-text holds no rule.
        {QStringLiteral(R"({"a":"text"})"), QStringLiteral(R"({"properties":{"a":{"type":"number"}}})"),
         passed},
        {QStringLiteral("{}"), QStringLiteral(R"({"required":["a",1]})"), passed},
        {QStringLiteral("[1,2]"), QStringLiteral(R"({"required":["a"]})"), passed},
        {QStringLiteral("{}"), QStringLiteral(R"(["required"])"), passed},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(call(QStringLiteral("json_schema_validate"), {{"json", c.json}, {"schema", c.schema}}),
                  c.expected)
            << c.json.toStdString() << " / " << c.schema.toStdString();
    }
    for (const auto& [json, schema] :
         {std::pair{"42", "{}"}, std::pair{"{}", "\"x\""}, std::pair{"{", "{}"}}) {
        const QString answer =
            call(QStringLiteral("json_schema_validate"), {{"json", json}, {"schema", schema}});
        EXPECT_TRUE(answer.startsWith(QStringLiteral("Error parsing JSON: "))) << answer.toStdString();
    }
    EXPECT_EQ(call(QStringLiteral("json_schema_validate"), {{"schema", "{}"}}),
              QStringLiteral("Error: missing 'json' parameter"));
    EXPECT_EQ(call(QStringLiteral("json_schema_validate"), {{"json", "{}"}}),
              QStringLiteral("Error: missing 'schema' parameter"));
}

TEST_F(TextUtilityTools, AskUserMarksTheQuestionAndNumbersTextOptions) {
    const QString closing = QStringLiteral("\n\nPlease reply with your answer to continue.");
    struct Case {
        QJsonObject arguments;
        QString expected;
    } cases[] = {
        {{{"question", "Which database?"}, {"options", QJsonArray{"SQLite", "Postgres"}}},
         QStringLiteral("[ASK_USER] Which database?\nOptions: 1) SQLite, 2) Postgres") + closing},
        {{{"question", "Go on?"}}, QStringLiteral("[ASK_USER] Go on?") + closing},
        {{{"question", "Go on?"}, {"options", QJsonArray{}}}, QStringLiteral("[ASK_USER] Go on?") + closing},
        {{{"question", "Go on?"},
          {"options", QJsonArray{QJsonObject{{"label", "Yes"}, {"description", "d"}}}}},
         QStringLiteral("[ASK_USER] Go on?") + closing},
        {{{"question", 3}}, QStringLiteral("Error: missing 'question' parameter")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(call(QStringLiteral("ask_user"), c.arguments), c.expected);
    }
}

} // namespace
} // namespace tolva
