#pragma once

#include "devservices/symbol_graph.h"
#include "engine/system_prompt_sources.h"

#include <QObject>
#include <QString>
#include <optional>

namespace tolva {

// Holds one symbol graph of the user's project and turns it into the Markdown
// "Project API Surface" the system prompt can carry: the types, members and
// conformances, so the model knows the project without reading its sources. The
// summary is made once per graph and then served as it is, whatever the budget.
class SymbolGraphService final : public QObject, public SymbolGraphSummary {
    Q_OBJECT

public:
    static SymbolGraphService& shared();
    SymbolGraphService() = default;

    bool isExtracting() const { return isExtracting_; }
    const std::optional<QString>& lastExtractedModule() const { return lastExtractedModule_; }
    const std::optional<QString>& lastError() const { return lastError_; }
    qint64 symbolCount() const override { return symbolCount_; }

    // The summary of the graph within about `maxTokens` tokens (four characters
    // each), or a text saying that no graph is loaded.
    QString apiSummary(qint64 maxTokens) const override;

    // Takes `graph` as the project's, replacing the one held and its summary.
    void load(SymbolGraph graph);

Q_SIGNALS:
    void changed();

private:
    bool isExtracting_ = false;
    std::optional<QString> lastExtractedModule_;
    qint64 symbolCount_ = 0;
    std::optional<QString> lastError_;
    std::optional<SymbolGraph> cachedGraph_;
    mutable std::optional<QString> cachedSummary_;
};

} // namespace tolva
