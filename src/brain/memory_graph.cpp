#include "brain/memory_graph.h"

namespace tolva {

MemoryGraph::MemoryGraph(QString projectDirectory) : projectDirectory_(std::move(projectDirectory)) {}

QCoro::Task<> MemoryGraph::open() {
    isOpen_ = true;
    co_return;
}

} // namespace tolva
