#pragma once

#include "os/personal_data.h"

#include <memory>

typedef struct _ESource ESource;
typedef struct _ESourceRegistry ESourceRegistry;
typedef struct _GError GError;
typedef struct _GMainContext GMainContext;

namespace tolva {

// What every call to evolution-data-server shares: a main context of its own made
// the calling (worker) thread's default while the call lasts, so nothing it
// starts is dispatched on another thread's loop, and the source registry, the
// service's list of calendars, task lists and address books.
class EvolutionSession {
public:
    enum class Default { calendar, taskList, addressBook };

    // How long a client waits for its backend to come online. A local calendar
    // never reports it, so every connection waits this long; a remote one not
    // online by then works from its cache, as it does without a network.
    static constexpr unsigned kConnectSeconds = 1;

    // Connects to the registry; serviceMissing when no evolution-data-server answers.
    static PersonalDataResult<std::unique_ptr<EvolutionSession>> open();
    ~EvolutionSession();
    EvolutionSession(const EvolutionSession&) = delete;
    EvolutionSession& operator=(const EvolutionSession&) = delete;

    // The user's default source of that kind, a new reference; none when the
    // registry has none.
    ESource* refDefault(Default kind) const;

    // The error's message, freeing it.
    static QString takeMessage(GError* error);

private:
    EvolutionSession(GMainContext* context, ESourceRegistry* registry);
    GMainContext* context_;
    ESourceRegistry* registry_;
};

} // namespace tolva
