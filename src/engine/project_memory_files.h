#pragma once

#include "engine/system_prompt_sources.h"
#include "os/clock.h"

namespace tolva {

// The project memory kept in the project folder: the semantic store's
// <project>/.tolva/memory/semantic.json and the summary store's summaries.json.
class ProjectMemoryFiles final : public ProjectMemoryStores {
public:
    // The clock dates the entries and must outlive the stores made.
    explicit ProjectMemoryFiles(const Clock& clock = Clock::system());

    // Over the system clock.
    static ProjectMemoryFiles& shared();

    std::shared_ptr<ProjectMemoryStore> semanticStore(const QString& baseFolder) override;
    std::shared_ptr<ProjectMemoryStore> summaryStore(const QString& baseFolder) override;

private:
    const Clock& clock_;
};

} // namespace tolva
