#pragma once

#include "mcp/mcp_server_config.h"

#include <QList>
#include <QString>
#include <optional>

namespace tolva {

// A ready-made server the settings can add with one click. Its id is also the id
// of the server it makes, which is how the quick-add list leaves out presets
// already configured.
struct MCPServerPreset {
    QString id;
    QString name;
    QString description;
    // A key of the icon map.
    QString icon;

    bool operator==(const MCPServerPreset&) const = default;

    // The 67 presets, in display order.
    static const QList<MCPServerPreset>& all();
    static std::optional<MCPServerPreset> find(const QString& id);

    // An enabled server with the preset's id and name. npx runs with
    // --no-install: a preset starts only a package the user has installed, never
    // one fetched on the spot. A preset that is not in the catalogue gives none.
    std::optional<MCPServerConfig> toConfig() const;

    // The presets the quick-add list offers beside `configured`: those whose id no
    // configured server has, in display order.
    static QList<MCPServerPreset> quickAddable(const QList<MCPServerConfig>& configured);
    // Appends the preset's server to the servers file (read and saved by the
    // storage's rules) and gives the list as saved; no value, and nothing
    // written, for an id that is not in the catalogue or is configured already.
    static std::optional<QList<MCPServerConfig>> quickAdd(const QString& id);
};

} // namespace tolva
