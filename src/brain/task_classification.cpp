/*
 * Maps a task text to a type by scanning a fixed keyword table in order, keeping no state beyond
 * that table.
 */
#include "brain/task_classification.h"

#include <array>
#include <initializer_list>
#include <utility>

namespace tolva {

TaskType classifyTaskType(const QString& text) {
    struct Row {
        TaskType type;
        std::initializer_list<const char16_t*> keywords;
    };
    // Tried from the top; the first keyword found decides.
    static const std::array<Row, 9> rows{{
        {TaskType::debugging, {u"fix", u"bug", u"crash", u"broken", u"error", u"fails", u"failing"}},
        {TaskType::testing, {u"test", u"coverage", u"xctest", u"spec"}},
        {TaskType::planning, {u"plan", u"design", u"architecture", u"roadmap", u"spec out"}},
        {TaskType::research, {u"research", u"compare", u"investigate", u"look up", u"find out"}},
        {TaskType::writing, {u"write up", u"document", u"readme", u"blog", u"docs"}},
        {TaskType::search, {u"search", u"find", u"grep", u"locate", u"where is"}},
        {TaskType::web, {u"fetch", u"http", u"url", u"website", u"scrape"}},
        {TaskType::fileOps, {u"rename", u"move file", u"delete file", u"organize"}},
        {TaskType::codeGen, {u"build", u"implement", u"add", u"create", u"refactor", u"feature"}},
    }};
    const QString lowered = text.toLower();
    // The order of the rows outranks the position in the text: "add a test for the bug" is
    // debugging, because "bug" is in the first row.
    for (const Row& row : rows) {
        for (const char16_t* keyword : row.keywords) {
            // Keywords must be lower case, as only the text is lowered. A match inside a word
            // counts: "latest" gives testing.
            if (lowered.contains(QStringView(keyword))) {
                return row.type;
            }
        }
    }
    return TaskType::general;
}

} // namespace tolva
