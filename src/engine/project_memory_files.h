#pragma once

#include "brain/server_vector_cache.h"
#include "engine/system_prompt_sources.h"
#include "os/clock.h"

namespace tolva {

// The project memory kept in the project folder: the semantic store's
// <project>/.tolva/memory/semantic.json and the summary store's summaries.json.
class ProjectMemoryFiles final : public ProjectMemoryStores {
public:
    // The clock dates the entries; the semantic store recalls by the local model
    // server's vectors of `meaning` where it gives them. Both must outlive the
    // stores made.
    explicit ProjectMemoryFiles(const Clock& clock = Clock::system(),
                                ServerVectorCache& meaning = ServerVectorCache::none());

    std::shared_ptr<ProjectMemoryStore> semanticStore(const QString& baseFolder) override;
    std::shared_ptr<ProjectMemoryStore> summaryStore(const QString& baseFolder) override;

private:
    const Clock& clock_;
    ServerVectorCache& meaning_;
};

} // namespace tolva
