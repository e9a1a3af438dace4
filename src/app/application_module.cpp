/*
 * Builds the part of the program that is loaded as a module: either the full application over an
 * existing shell, sharing that shell's defaults, clock, bus and quit, or a search object that
 * needs no shell. The macro at the end offers the class to the loader.
 */
#include "app/application_module.h"

#include "os/optional_module.h"
#include "platform/desktop_search_stand_in.h"
#include "platform/spotlight_indexer.h"
#include "tools/tool_definitions.h"
#include "ui/shell/tolva_app.h"

namespace tolva {
namespace {

class TolvaApplicationModule final : public ApplicationModule {
public:
    std::unique_ptr<ShellApplication> attach(AppShell& shell, const QStringList& arguments) const override {
        // Comes before the application is made, so the catalogue is in place for whatever its
        // construction starts.
        installToolCatalogue();
        const AppShellDependencies& over = shell.dependencies();
        // The desktop's search answers from what the chat hands this indexer.
        auto app = std::make_unique<TolvaApp>(
            shell, TolvaAppDependencies{.chat = {.defaults = over.defaults,
                                                 .clock = over.clock,
                                                 .conversationIndexer = SpotlightIndexer::shared()},
                                        .clock = over.clock,
                                        .bus = over.bus,
                                        .quit = over.quit});
        app->openArguments(arguments);
        return app;
    }

    std::unique_ptr<QObject> serveDesktopSearch() const override {
        // Already started when handed over; the caller owns it and must keep it while the event
        // loop runs.
        auto standIn = std::make_unique<DesktopSearchStandIn>();
        standIn->begin();
        return standIn;
    }
};

} // namespace
} // namespace tolva

TOLVA_OPTIONAL_MODULE(tolva::TolvaApplicationModule)
