/*
 * Checks that a tool's progress label and estimated step count are looked up by its exact name.
 * One table of names drives both lookups, and a name without an entry of its own falls to a shared
 * default.
 */
#include "support/qt_printers.h"
#include "tools/tool_progress_helpers.h"

#include <gtest/gtest.h>

namespace tolva {
namespace {

TEST(ToolProgressHelpersTest, LabelAndStepCountComeFromTheWholeToolName) {
    struct Case {
        const char16_t* name;
        const char* label;
        int steps;
    };
    // Label and count are separate facts: read_file and batch_read_files share a label but expect
    // 3 and 4 steps, so neither can be derived from the other.
    const Case cases[] = {
        {u"read_file", "Reading file...", 3},
        {u"batch_read_files", "Reading file...", 4},
        {u"write_file", "Writing file...", 3},
        {u"edit_file", "Writing file...", 3},
        {u"create_file", "Writing file...", 2},
        {u"run_command", "Executing command...", 2},
        {u"system_run", "Executing command...", 2},
        {u"search_files", "Searching...", 2},
        {u"grep_search", "Searching...", 2},
        {u"web_search", "Searching web...", 3},
        {u"list_directory", "Listing directory...", 2},
        {u"tree_view", "Listing directory...", 2},
        // Everything else takes the defaults: no prefix, pattern or case folding.
        {u"git_status", "Processing...", 2},
        {u"mcp_files_read_file", "Processing...", 2},
        {u"", "Processing...", 2},
        {u"Read_File", "Processing...", 2},
        {u"read_file ", "Processing...", 2},
        {u"read", "Processing...", 2},
    };
    for (const Case& c : cases) {
        const QStringView name(c.name);
        // Names the row in a failure, since every row runs through the same two expectations.
        SCOPED_TRACE(name.toString().toStdString());
        EXPECT_EQ(ToolProgressHelpers::initialStep(name), QString::fromLatin1(c.label));
        EXPECT_EQ(ToolProgressHelpers::estimatedSteps(name), c.steps);
    }
}

} // namespace
} // namespace tolva
