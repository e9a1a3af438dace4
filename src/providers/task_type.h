#pragma once

#include "core/json_coding.h"
#include "core/raw_enum.h"

#include <QJsonValue>
#include <QString>
#include <utility>

namespace tolva {

// The kind of work a task is. The raw value is the stored form: run outcomes
// keep it, and goal runs are labelled "goal:" followed by it. Only an exact,
// case-sensitive raw value names a case ("fileOps" names none).
enum class TaskType {
    reasoning,
    planning,
    fileOps,
    search,
    codeGen,
    synthesis,
    writing,
    web,
    research,
    testing,
    debugging,
    reflection,
    general,
};

template<> struct RawValues<TaskType> {
    static constexpr std::pair<TaskType, std::u16string_view> table[] = {
        {TaskType::reasoning, u"reasoning"}, {TaskType::planning, u"planning"},
        {TaskType::fileOps, u"file_ops"},    {TaskType::search, u"search"},
        {TaskType::codeGen, u"code_gen"},    {TaskType::synthesis, u"synthesis"},
        {TaskType::writing, u"writing"},     {TaskType::web, u"web"},
        {TaskType::research, u"research"},   {TaskType::testing, u"testing"},
        {TaskType::debugging, u"debugging"}, {TaskType::reflection, u"reflection"},
        {TaskType::general, u"general"},
    };
};

// A task type is stored as its raw value, a JSON string.
QJsonValue encodeTaskType(TaskType type);
Decoded<TaskType> decodeTaskType(const QJsonValue& value, const QString& path = {});

} // namespace tolva
