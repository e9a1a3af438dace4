#include "tools/tool_progress_helpers.h"

#include <string_view>
#include <utility>

namespace tolva::ToolProgressHelpers {

namespace {

// The label and the step count are independent tables: create_file reads like
// write_file but expects fewer steps.
constexpr std::pair<std::u16string_view, std::u16string_view> kInitialSteps[] = {
    {u"read_file", u"Reading file..."},
    {u"batch_read_files", u"Reading file..."},
    {u"write_file", u"Writing file..."},
    {u"edit_file", u"Writing file..."},
    {u"create_file", u"Writing file..."},
    {u"run_command", u"Executing command..."},
    {u"system_run", u"Executing command..."},
    {u"search_files", u"Searching..."},
    {u"grep_search", u"Searching..."},
    {u"web_search", u"Searching web..."},
    {u"list_directory", u"Listing directory..."},
    {u"tree_view", u"Listing directory..."},
};

constexpr std::pair<std::u16string_view, int> kEstimatedSteps[] = {
    {u"batch_read_files", 4}, {u"read_file", 3}, {u"write_file", 3}, {u"edit_file", 3}, {u"web_search", 3},
};

constexpr std::u16string_view kDefaultStep = u"Processing...";
constexpr int kDefaultSteps = 2;

QStringView view(std::u16string_view text) {
    return QStringView(text.data(), qsizetype(text.size()));
}

} // namespace

QString initialStep(QStringView toolName) {
    for (const auto& [name, label] : kInitialSteps) {
        if (toolName == view(name)) {
            return view(label).toString();
        }
    }
    return view(kDefaultStep).toString();
}

int estimatedSteps(QStringView toolName) {
    for (const auto& [name, steps] : kEstimatedSteps) {
        if (toolName == view(name)) {
            return steps;
        }
    }
    return kDefaultSteps;
}

} // namespace tolva::ToolProgressHelpers
