/*
 * Chooses the tool catalogue for the whole process: shared() returns the source install() last
 * set, or the built-in one, which offers a single read_file tool, while none is set. The two meet
 * only in one atomic pointer, so either may be called from any thread.
 */
#include "providers/tool_catalogue_source.h"

#include <QJsonObject>
#include <atomic>

namespace tolva {

namespace {

class BuiltInToolCatalogue final : public ToolCatalogueSource {
public:
    QJsonArray allTools() const override {
        const QJsonObject path{
            {QStringLiteral("type"), QStringLiteral("string")},
            {QStringLiteral("description"),
             QStringLiteral("Path of the file to read, absolute or relative to the working directory.")},
        };
        const QJsonObject parameters{
            {QStringLiteral("type"), QStringLiteral("object")},
            {QStringLiteral("properties"), QJsonObject{{QStringLiteral("path"), path}}},
            {QStringLiteral("required"), QJsonArray{QStringLiteral("path")}},
        };
        const QJsonObject function{
            {QStringLiteral("name"), QStringLiteral("read_file")},
            {QStringLiteral("description"), QStringLiteral("Read the contents of a file.")},
            {QStringLiteral("parameters"), parameters},
        };
        return QJsonArray{QJsonObject{
            {QStringLiteral("type"), QStringLiteral("function")},
            {QStringLiteral("function"), function},
        }};
    }
};

// Not owned: install() stores the bare pointer, and null means the built-in catalogue.
std::atomic<const ToolCatalogueSource*> installedSource{nullptr};

} // namespace

const ToolCatalogueSource& ToolCatalogueSource::shared() {
    static const BuiltInToolCatalogue builtIn;
    // Acquire pairs with the release in install(), so a thread that sees the pointer also sees the
    // source fully built.
    const ToolCatalogueSource* installed = installedSource.load(std::memory_order_acquire);
    return installed ? *installed : builtIn;
}

void ToolCatalogueSource::install(const ToolCatalogueSource* source) {
    // References shared() gave out earlier still lead to the previous source.
    installedSource.store(source, std::memory_order_release);
}

} // namespace tolva
