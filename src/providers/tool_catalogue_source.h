#pragma once

#include <QJsonArray>

namespace tolva {

// Where the OpenAI-compatible client takes the tool catalogue from when its caller
// gives no tool list at all. The tools layer sits above the providers, so it
// installs its catalogue here at start-up; until then a built-in one-tool
// catalogue stands in.
class ToolCatalogueSource {
public:
    virtual ~ToolCatalogueSource() = default;

    // Function-tool definitions {"type": "function", "function": {...}} in order.
    virtual QJsonArray allTools() const = 0;

    // The installed source, else the built-in stand-in.
    static const ToolCatalogueSource& shared();
    // The source must outlive every request; nullptr puts the stand-in back.
    static void install(const ToolCatalogueSource* source);
};

} // namespace tolva
