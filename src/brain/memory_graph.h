#pragma once

#include "core/raw_enum.h"
#include "core/worker_task.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <memory>

namespace tolva {

// One entity of the memory graph: its text, the kind of thing the text names and
// how many edge ends touch it.
struct MemoryGraphNode {
    enum class EntityType { file, function, package, pattern, preference, error, unknown };

    QString id;
    QString label;
    EntityType entityType = EntityType::unknown;
    int connectionCount = 0;

    bool operator==(const MemoryGraphNode&) const = default;
};

template<> struct RawValues<MemoryGraphNode::EntityType> {
    using E = MemoryGraphNode::EntityType;
    static constexpr std::pair<E, std::u16string_view> table[] = {
        {E::file, u"file"},       {E::function, u"function"},     {E::package, u"package"},
        {E::pattern, u"pattern"}, {E::preference, u"preference"}, {E::error, u"error"},
        {E::unknown, u"unknown"},
    };
};

// The graph of entities in the table memory_edges of <project>/.tolva/memory.sqlite,
// read through a connection of its own beside the memory store's. Nothing in the
// application writes edges; the graph creates the table and reads what it holds.
//
// Reached from the GUI thread with co_await; its work runs on a worker of its own,
// one operation at a time, each opening the graph first when open() has not run
// yet. A call in progress keeps the graph alive until it ends. Without a project
// folder there is no file and the graph is empty.
class MemoryGraph : public std::enable_shared_from_this<MemoryGraph> {
public:
    static std::shared_ptr<MemoryGraph> create(QString projectDirectory);
    ~MemoryGraph();
    MemoryGraph(const MemoryGraph&) = delete;
    MemoryGraph& operator=(const MemoryGraph&) = delete;

    const QString& projectDirectory() const { return projectDirectory_; }
    // <project>/.tolva/memory.sqlite; empty without a project.
    const QString& path() const { return path_; }

    // Creates the .tolva folder (never the project folder), opens the file and
    // creates the table; later calls keep the connection while its file is still
    // the one at the path.
    QCoro::Task<> open();
    // One node per entity named by an edge, the most connected first.
    QCoro::Task<QList<MemoryGraphNode>> allNodes();
    QCoro::Task<int> edgeCount();

    static MemoryGraphNode::EntityType inferEntityType(const QString& entity);

private:
    struct State;

    explicit MemoryGraph(QString projectDirectory);

    template<typename Work> QCoro::Task<std::invoke_result_t<Work>> onWorker(Work work) {
        return worker_.run(std::move(work), shared_from_this());
    }

    const QString projectDirectory_;
    const QString path_;
    std::unique_ptr<State> state_;
    SerialWorker worker_;
};

} // namespace tolva
