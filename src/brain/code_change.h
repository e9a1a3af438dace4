#pragma once

#include "core/raw_enum.h"

#include <QString>
#include <QUuid>
#include <optional>

namespace tolva {

// One change a run's tools made to a file, reviewed after the run.
struct CodeChange {
    enum class Operation { created, edited, deleted };

    QUuid id;
    QString filePath;
    Operation operation = Operation::edited;
    // The new content, where the tool wrote one.
    std::optional<QString> content;

    bool operator==(const CodeChange&) const = default;
};

template<> struct RawValues<CodeChange::Operation> {
    static constexpr std::pair<CodeChange::Operation, std::u16string_view> table[] = {
        {CodeChange::Operation::created, u"Created"},
        {CodeChange::Operation::edited, u"Edited"},
        {CodeChange::Operation::deleted, u"Deleted"},
    };
};

} // namespace tolva
