/*
 * Describes something that happened as a value: a type, an action, a time and string details. The
 * hook registry picks a list of hooks by the type, narrows it by the action, then gives each
 * chosen handler its own copy of the event. The two tables pair every enumerator with its name as
 * text.
 */
#pragma once

#include "core/raw_enum.h"
#include "os/date.h"

#include <QHash>
#include <QString>
#include <QUuid>
#include <optional>

namespace tolva {

enum class ProactiveEventType { fileSystem, git, activity, calendar, memory, ambient, schedule, agent };

template<> struct RawValues<ProactiveEventType> {
    using T = ProactiveEventType;
    static constexpr std::pair<T, std::u16string_view> table[] = {
        {T::fileSystem, u"fileSystem"}, {T::git, u"git"},       {T::activity, u"activity"},
        {T::calendar, u"calendar"},     {T::memory, u"memory"}, {T::ambient, u"ambient"},
        {T::schedule, u"schedule"},     {T::agent, u"agent"},
    };
};

enum class ProactiveEventAction {
    created,
    changed,
    deleted,
    uncommitted,
    behind,
    conflict,
    toolCompleted,
    toolFailed,
    upcoming,
    started,
    ended,
    relevanceSpike,
    appSwitch,
    clipboardChange,
    fired,
    completed,
    failed,
};

template<> struct RawValues<ProactiveEventAction> {
    using A = ProactiveEventAction;
    // Kept by hand beside the enum, so a new action needs a row here too; the hook registry logs
    // actions through rawValue().
    static constexpr std::pair<A, std::u16string_view> table[] = {
        {A::created, u"created"},
        {A::changed, u"changed"},
        {A::deleted, u"deleted"},
        {A::uncommitted, u"uncommitted"},
        {A::behind, u"behind"},
        {A::conflict, u"conflict"},
        {A::toolCompleted, u"toolCompleted"},
        {A::toolFailed, u"toolFailed"},
        {A::upcoming, u"upcoming"},
        {A::started, u"started"},
        {A::ended, u"ended"},
        {A::relevanceSpike, u"relevanceSpike"},
        {A::appSwitch, u"appSwitch"},
        {A::clipboardChange, u"clipboardChange"},
        {A::fired, u"fired"},
        {A::completed, u"completed"},
        {A::failed, u"failed"},
    };
};

// Something that happened in or around the application, for the hooks of its type.
struct ProactiveEvent {
    // Null in a default-constructed event; make() assigns a fresh one.
    QUuid id;
    ProactiveEventType type = ProactiveEventType::activity;
    ProactiveEventAction action = ProactiveEventAction::changed;
    Date timestamp;
    // Left empty by make(); a value has to be set on the returned event.
    std::optional<QString> sessionKey;
    QHash<QString, QString> payload;

    // A fresh id, raised now.
    static ProactiveEvent make(ProactiveEventType type, ProactiveEventAction action, Date now,
                               QHash<QString, QString> payload) {
        // Filled by position, so this list must follow the order of the fields. Type and action
        // are not checked against each other: git with clipboardChange is accepted.
        return ProactiveEvent{QUuid::createUuid(), type, action, now, std::nullopt, std::move(payload)};
    }
};

} // namespace tolva
