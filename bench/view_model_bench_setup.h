/*
 * Builds chat view models over temporary stores. Both methods draw on the same members, so view
 * models from one instance start from the same settings, keychain and projects.
 */
#pragma once

#include "bench_application.h"
#include "core/keychain_storage.h"
#include "core/recent_projects.h"
#include "engine/chat_view_model.h"
#include "os/clock.h"
#include "os/keychain_backend.h"
#include "os/user_defaults.h"
#include "providers/ai_model_registry.h"

#include <QTemporaryDir>
#include <memory>

namespace tolva::bench {

// The stores a chat view model stands on, in a temporary folder of their own.
struct ViewModelStores {
    std::unique_ptr<ChatViewModel> makeViewModel(Clock& clock = Clock::system()) {
        return std::make_unique<ChatViewModel>(dependencies(clock));
    }

    // Every call names the same two history files, so view models needing separate histories need
    // separate instances.
    ChatViewModel::Dependencies dependencies(Clock& clock = Clock::system()) {
        return ChatViewModel::Dependencies{
            .defaults = defaults,
            .keychain = keychain,
            .modelRegistry = registry,
            .clock = clock,
            .projectStore = projects,
            .conversationsFilePath = folder.filePath(QStringLiteral("conversations.json")),
            .confidenceHistoryFilePath = folder.filePath(QStringLiteral("confidence.json")),
        };
    }

    // First member, so the application is set up before any store is constructed; the comma drops
    // the call's result.
    const bool applicationReady = (ensureApplication(), true);
    // Declared before the stores whose paths it supplies, and so removed after they are destroyed.
    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath(QStringLiteral("defaults.json"))};
    InMemoryKeychain keychainBackend;
    KeychainStorage keychain{keychainBackend};
    AIModelRegistry registry{defaults, keychain};
    ProjectStore projects{folder.filePath(QStringLiteral("recent-projects.json"))};
};

} // namespace tolva::bench
