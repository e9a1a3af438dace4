/*
 * Sets up and tears down the GLib surroundings that one call needs. Opening pushes a private main
 * context and builds the source registry under it; the destructor releases both. The
 * thread-default contexts form a stack per thread, so a session must be destroyed on the thread
 * that opened it, and nested sessions in reverse order of opening.
 */
#include "os/evolution/evolution_session.h"

#include <libedataserver/libedataserver.h>

namespace tolva {

EvolutionSession::EvolutionSession(GMainContext* context, ESourceRegistry* registry)
    : context_(context), registry_(registry) {}

PersonalDataResult<std::unique_ptr<EvolutionSession>> EvolutionSession::open() {
    GMainContext* context = g_main_context_new();
    // Must come before the registry is created, which takes up the thread's default context at
    // that point.
    g_main_context_push_thread_default(context);
    GError* error = nullptr;
    ESourceRegistry* registry = e_source_registry_new_sync(nullptr, &error);
    if (!registry) {
        // No session object exists yet to clean up, so the context is popped and released by hand;
        // later returns leave that to the destructor.
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
        return std::unexpected(
            PersonalDataFailure{PersonalDataFailure::Kind::serviceMissing, takeMessage(error)});
    }
    std::unique_ptr<EvolutionSession> session(new EvolutionSession(context, registry));
    // Where nobody owns the registry's name the client still comes up, empty: a
    // running service always lists its built-in calendar and address book.
    GList* sources = e_source_registry_list_sources(registry, nullptr);
    const bool answered = sources != nullptr;
    g_list_free_full(sources, g_object_unref);
    if (!answered) {
        return std::unexpected(PersonalDataFailure{PersonalDataFailure::Kind::serviceMissing,
                                                   QStringLiteral("the source registry lists nothing")});
    }
    return session;
}

EvolutionSession::~EvolutionSession() {
    // The registry goes first, while its context is still the thread's default; the loop then
    // dispatches what is ready, without blocking, until nothing is left.
    g_object_unref(registry_);
    // What the registry queued for this context goes with it.
    while (g_main_context_iteration(context_, FALSE)) {
    }
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
}

ESource* EvolutionSession::refDefault(Default kind) const {
    switch (kind) {
    case Default::calendar:
        return e_source_registry_ref_default_calendar(registry_);
    case Default::taskList:
        return e_source_registry_ref_default_task_list(registry_);
    case Default::addressBook:
        return e_source_registry_ref_default_address_book(registry_);
    }
    return nullptr;
}

QString EvolutionSession::takeMessage(GError* error) {
    if (!error) {
        return QStringLiteral("unknown error");
    }
    const QString message = QString::fromUtf8(error->message);
    g_error_free(error);
    return message;
}

} // namespace tolva
