#pragma once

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

} // namespace tolva
