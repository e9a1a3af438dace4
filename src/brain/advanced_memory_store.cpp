#include "brain/advanced_memory_store.h"

namespace tolva {

AdvancedMemoryStore::AdvancedMemoryStore(QString projectDirectory, Config config)
    : projectDirectory_(std::move(projectDirectory)), config_(config) {}

QCoro::Task<> AdvancedMemoryStore::open() {
    isOpen_ = true;
    co_return;
}

} // namespace tolva
