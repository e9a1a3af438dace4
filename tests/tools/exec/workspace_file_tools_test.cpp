/*
 * Exercises the workspace file tools through a harness that calls them by name on a temporary
 * project. One test checks registration, and the other is a single session in which each call
 * depends on the files left by the calls before it. Its steps therefore cannot be reordered: the
 * search and listing answers include the effect of the earlier edit.
 */
#include "tools/exec/tool_harness.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using test::programOutput;
using test::ToolHarness;

// Kept in alphabetical order, because it is compared directly with the table's names and with a
// sorted list.
const QStringList kServed{"append_file", "backup_file",      "batch_read_files", "create_file",
                          "edit_file",   "find_and_replace", "grep_search",      "list_directory",
                          "read_file",   "search_files",     "tree_view",        "write_file"};

TEST(WorkspaceFileTools, ServesEachToolOnceByName) {
    const ToolHarness tools;
    EXPECT_EQ(tools.table().names(), kServed);
    ToolRoutingTable again = ToolRoutingTable();
    EXPECT_TRUE(registerWorkspaceFileTools(again, std::make_shared<ProcessRunner>()).isEmpty());
    // Registration returns the names that were already taken: none for an empty table, all twelve
    // the second time. The list is sorted first so that its order does not matter.
    QStringList kept = registerWorkspaceFileTools(again, std::make_shared<ProcessRunner>());
    kept.sort();
    EXPECT_EQ(kept, kServed);
}

// One agent session on a fresh project, as the model would drive it.
TEST(WorkspaceFileTools, CreateReadEditAndSearchAProject) {
    const ToolHarness tools;
    const QString main = tools.path(QStringLiteral("src/main.cpp"));
    // Three newlines count as four lines, because the empty piece after the last newline is
    // counted too.
    const QString source = QStringLiteral("int main() {\n    return compute();\n}\n");
    EXPECT_EQ(tools.call(QStringLiteral("create_file"), {{"path", "src/main.cpp"}, {"content", source}}),
              QStringLiteral("Created %1 (4 lines, %2 chars)").arg(main).arg(source.size()));
    tools.write(QStringLiteral("src/util.h"), "int compute();\n");
    tools.write(QStringLiteral("node_modules/lib/compute.js"), "compute();\n");

    // A partial read does not give the file's total, just that it has more than the last line
    // shown.
    EXPECT_EQ(tools.call(QStringLiteral("read_file"),
                         {{"path", "src/main.cpp"}, {"start_line", 2}, {"end_line", 2}}),
              QStringLiteral("File: %1 (lines 2-2 of more than 2)\n   2 |     return compute();").arg(main));

    // The model got the indentation wrong: it is told where to look, and nothing changes.
    EXPECT_EQ(
        tools.call(QStringLiteral("edit_file"),
                   {{"path", "src/main.cpp"}, {"old_content", "\treturn compute();"}, {"new_content", "x"}}),
        QStringLiteral("Error: exact old_content not found, but similar content exists at line 2. Check "
                       "whitespace/indentation and try again with the exact content."));
    // A refused edit must leave the file byte for byte as it was.
    EXPECT_EQ(tools.read(QStringLiteral("src/main.cpp")), source.toUtf8());
    EXPECT_EQ(tools.call(QStringLiteral("edit_file"), {{"path", "src/main.cpp"},
                                                       {"old_content", "    return compute();"},
                                                       {"new_content", "    return compute() + 1;"}}),
              QStringLiteral("Edited %1 (1 replacement, 4 lines total)").arg(main));

    const QString matches =
        tools.call(QStringLiteral("grep_search"), {{"query", "compute()"}, {"path", "src"}});
    // The expected text comes from running grep itself with the same arguments, so the order in
    // which it visits files need not be fixed here. With -F the parentheses are matched literally.
    EXPECT_EQ(matches,
              programOutput(QStringLiteral("/usr/bin/grep"),
                            {"-rn", "--color=never", "-F", "compute()", tools.path(QStringLiteral("src"))}));
    EXPECT_TRUE(matches.contains(main + QStringLiteral(":2:    return compute() + 1;\n")));

    EXPECT_EQ(tools.call(QStringLiteral("search_files"), {{"directory", ""}, {"pattern", "*.cpp"}}),
              main + u'\n');
    // The size is read from the edited file, since the edit added four characters to the original
    // source; util.h is 15 bytes with its newline.
    EXPECT_EQ(tools.call(QStringLiteral("list_directory"), {{"path", "src"}}),
              QStringLiteral("Directory: %1 (2 items)\n\U0001F4C4 main.cpp (%2 B)\n\U0001F4C4 util.h (15 B)")
                  .arg(tools.path(QStringLiteral("src")))
                  .arg(tools.read(QStringLiteral("src/main.cpp")).size()));
}

} // namespace
} // namespace tolva
