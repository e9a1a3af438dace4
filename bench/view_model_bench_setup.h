#pragma once

#include "core/keychain_storage.h"
#include "core/recent_projects.h"
#include "engine/chat_view_model.h"
#include "os/clock.h"
#include "os/keychain_backend.h"
#include "os/user_defaults.h"
#include "providers/ai_model_registry.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <memory>

namespace tolva::bench {

// Sockets, timers and the view model need an application; the benchmark main
// does not make one.
inline void ensureApplication() {
    static int argc = 1;
    static char name[] = "tolva_bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)app;
}

// The stores a chat view model stands on, in a temporary folder of their own.
struct ViewModelStores {
    std::unique_ptr<ChatViewModel> makeViewModel(Clock& clock = Clock::system()) {
        return std::make_unique<ChatViewModel>(ChatViewModel::Dependencies{
            .defaults = defaults,
            .keychain = keychain,
            .modelRegistry = registry,
            .clock = clock,
            .projectStore = projects,
            .conversationsFilePath = folder.filePath(QStringLiteral("conversations.json")),
            .confidenceHistoryFilePath = folder.filePath(QStringLiteral("confidence.json")),
        });
    }

    const bool applicationReady = (ensureApplication(), true);
    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath(QStringLiteral("defaults.json"))};
    InMemoryKeychain keychainBackend;
    KeychainStorage keychain{keychainBackend};
    AIModelRegistry registry{defaults, keychain};
    ProjectStore projects{folder.filePath(QStringLiteral("recent-projects.json"))};
};

} // namespace tolva::bench
