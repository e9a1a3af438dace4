/*
 * Reads and writes the user's default calendar and task list, opening a fresh connection for each
 * call. The public methods first obtain a session and client together; the readers then run an
 * expression over the source and turn the components into plain values, while the writers fill a
 * new iCalendar component and pass it to a shared step that stamps and saves it. Times are written
 * in UTC, and times read back are resolved through the component's own zone. The calls block, and
 * the first failure ends them with its error.
 */
#include "os/evolution/evolution_session.h"
#include "os/evolution/evolution_stores.h"

#include <QTimeZone>
#include <libecal/libecal.h>
#include <memory>

namespace tolva {

namespace {

// Releases one GObject reference, so a GObjectPointer must be given a reference its holder owns,
// not a borrowed one.
template<typename T> struct GObjectDeleter {
    void operator()(T* object) const {
        if (object) {
            g_object_unref(object);
        }
    }
};
template<typename T> using GObjectPointer = std::unique_ptr<T, GObjectDeleter<T>>;

// ECalComponentDateTime is not a GObject and has its own free function, hence a second deleter.
// unique_ptr does not call it for null.
struct DateTimeDeleter {
    void operator()(ECalComponentDateTime* value) const { e_cal_component_datetime_free(value); }
};
using DateTimePointer = std::unique_ptr<ECalComponentDateTime, DateTimeDeleter>;

// One default calendar or task list, connected, for one call.
struct Connected {
    // Members are destroyed in reverse order, so the client goes before the session whose main
    // context it was created under; swapping the two would reverse that.
    std::unique_ptr<EvolutionSession> session;
    GObjectPointer<ECalClient> client;
};

// `kind` picks the source and `type` what the client serves from it, so the two must agree:
// taskList goes with tasks, calendar with events. An early return releases whatever was acquired
// up to then.
PersonalDataResult<Connected> connectDefault(EvolutionSession::Default kind, ECalClientSourceType type) {
    PersonalDataResult<std::unique_ptr<EvolutionSession>> session = EvolutionSession::open();
    if (!session) {
        return std::unexpected(session.error());
    }
    const GObjectPointer<ESource> source((*session)->refDefault(kind));
    if (!source) {
        return std::unexpected(PersonalDataFailure{PersonalDataFailure::Kind::connectionFailed,
                                                   QStringLiteral("no default source is configured")});
    }
    GError* error = nullptr;
    EClient* client =
        e_cal_client_connect_sync(source.get(), type, EvolutionSession::kConnectSeconds, nullptr, &error);
    if (!client) {
        return std::unexpected(PersonalDataFailure{PersonalDataFailure::Kind::connectionFailed,
                                                   EvolutionSession::takeMessage(error)});
    }
    return Connected{std::move(*session), GObjectPointer<ECalClient>(E_CAL_CLIENT(client))};
}

QString text(const char* value) {
    return value ? QString::fromUtf8(value) : QString();
}

// An instant in UTC as iCalendar writes it.
QByteArray icalUtc(const QDateTime& instant) {
    // The conversion to UTC comes first because the trailing Z is only a quoted literal: 09:30 on
    // 5 March 2024 at UTC+1 becomes 20240305T083000Z.
    return instant.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")).toLatin1();
}

// The 0 marks a date with a time, not a whole day. Milliseconds are dropped, and only the UTC
// moment is kept, not the zone `instant` was expressed in. The caller owns the result.
ICalTime* icalTime(const QDateTime& instant) {
    return i_cal_time_new_from_timet_with_zone(time_t(instant.toSecsSinceEpoch()), 0,
                                               i_cal_timezone_get_utc_timezone());
}

// A component's date as an instant: UTC, or in its TZID's zone as the calendar
// knows it, or floating (the user's local time); a date without a time is its
// local midnight.
std::optional<QDateTime> instant(ECalClient* client, const ECalComponentDateTime* value) {
    ICalTime* time = value ? e_cal_component_datetime_get_value(value) : nullptr;
    if (!time || i_cal_time_is_null_time(time)) {
        return std::nullopt;
    }
    const QDate date(i_cal_time_get_year(time), i_cal_time_get_month(time), i_cal_time_get_day(time));
    // Tested before any zone lookup: a whole-day date must stay on its own day, and a conversion
    // between zones could move it to a neighbouring one.
    if (i_cal_time_is_date(time)) {
        return QDateTime(date, QTime(0, 0));
    }
    ICalTimezone* zone = nullptr;
    if (i_cal_time_is_utc(time)) {
        zone = i_cal_timezone_get_utc_timezone();
    } else if (const char* tzid = e_cal_component_datetime_get_tzid(value)) {
        GError* error = nullptr;
        // The calendar is asked first, as it can hold zone definitions of its own. When that fails
        // the error is dropped and the built-in zones are tried under the same name; if those do
        // not know it either, `zone` stays null and the time is read as local.
        if (!e_cal_client_get_timezone_sync(client, tzid, &zone, nullptr, &error)) {
            g_clear_error(&error);
            zone = i_cal_timezone_get_builtin_timezone(tzid);
        }
    }
    if (!zone) {
        return QDateTime(
            date, QTime(i_cal_time_get_hour(time), i_cal_time_get_minute(time), i_cal_time_get_second(time)));
    }
    // The zone turns the wall-clock fields into an instant: 14:00 in a zone at UTC+2 comes back as
    // 12:00 UTC.
    return QDateTime::fromSecsSinceEpoch(qint64(i_cal_time_as_timet_with_zone(time, zone)), QTimeZone::utc());
}

// The components `sexp` selects, each handed to `take` (which owns none of them).
template<typename Take>
PersonalDataResult<void> eachComponent(ECalClient* client, const QByteArray& sexp, Take take) {
    GSList* components = nullptr;
    GError* error = nullptr;
    if (!e_cal_client_get_object_list_as_comps_sync(client, sexp.constData(), &components, nullptr, &error)) {
        return std::unexpected(PersonalDataFailure{PersonalDataFailure::Kind::operationFailed,
                                                   EvolutionSession::takeMessage(error)});
    }
    for (GSList* link = components; link; link = link->next) {
        take(E_CAL_COMPONENT(link->data));
    }
    // Drops the component references along with the links, so `take` must have copied whatever it
    // keeps by now.
    g_slist_free_full(components, g_object_unref);
    return {};
}

// The last step of both writers. It assigns a fresh UID and a UTC DTSTAMP, which iCalendar
// requires of events and tasks, so callers set only the content. `component` stays the caller's to
// release.
PersonalDataResult<void> create(ECalClient* client, ICalComponent* component) {
    gchar* uid = e_util_generate_uid();
    i_cal_component_set_uid(component, uid);
    g_free(uid);
    ICalTime* stamp = i_cal_time_new_current_with_zone(i_cal_timezone_get_utc_timezone());
    i_cal_component_set_dtstamp(component, stamp);
    g_object_unref(stamp);
    GError* error = nullptr;
    gchar* created = nullptr;
    const gboolean saved = e_cal_client_create_object_sync(client, component, E_CAL_OPERATION_FLAG_NONE,
                                                           &created, nullptr, &error);
    // The new object's UID is not needed here. g_free accepts null, so this can run before the
    // outcome is checked.
    g_free(created);
    if (!saved) {
        return std::unexpected(PersonalDataFailure{PersonalDataFailure::Kind::operationFailed,
                                                   EvolutionSession::takeMessage(error)});
    }
    return {};
}

} // namespace

PersonalDataResult<QList<CalendarEvent>> EvolutionCalendarStore::events(const QDateTime& start,
                                                                        const QDateTime& end) const {
    PersonalDataResult<Connected> connected =
        connectDefault(EvolutionSession::Default::calendar, E_CAL_CLIENT_SOURCE_TYPE_EVENTS);
    if (!connected) {
        return std::unexpected(connected.error());
    }
    ECalClient* client = connected->client.get();
    // Only instants this code wrote go into the expression.
    const QByteArray sexp =
        "(occur-in-time-range? (make-time \"" + icalUtc(start) + "\") (make-time \"" + icalUtc(end) + "\"))";
    QList<CalendarEvent> events;
    const PersonalDataResult<void> listed = eachComponent(client, sexp, [&](ECalComponent* component) {
        ICalComponent* ical = e_cal_component_get_icalcomponent(component);
        const DateTimePointer from(e_cal_component_get_dtstart(component));
        const DateTimePointer to(e_cal_component_get_dtend(component));
        CalendarEvent event{.title = text(i_cal_component_get_summary(ical)),
                            .notes = text(i_cal_component_get_description(ical))};
        // A component without a usable start gets an invalid QDateTime; one without a usable end
        // is given its start as the end, a length of zero.
        event.start = instant(client, from.get()).value_or(QDateTime());
        event.end = instant(client, to.get()).value_or(event.start);
        events.append(std::move(event));
    });
    if (!listed) {
        return std::unexpected(listed.error());
    }
    return events;
}

PersonalDataResult<void> EvolutionCalendarStore::createEvent(const CalendarEvent& event) const {
    PersonalDataResult<Connected> connected =
        connectDefault(EvolutionSession::Default::calendar, E_CAL_CLIENT_SOURCE_TYPE_EVENTS);
    if (!connected) {
        return std::unexpected(connected.error());
    }
    const GObjectPointer<ICalComponent> component(i_cal_component_new_vevent());
    i_cal_component_set_summary(component.get(), event.title.toUtf8().constData());
    const GObjectPointer<ICalTime> start(icalTime(event.start));
    const GObjectPointer<ICalTime> end(icalTime(event.end));
    i_cal_component_set_dtstart(component.get(), start.get());
    i_cal_component_set_dtend(component.get(), end.get());
    if (!event.notes.isEmpty()) {
        i_cal_component_set_description(component.get(), event.notes.toUtf8().constData());
    }
    return create(connected->client.get(), component.get());
}

PersonalDataResult<QList<ReminderItem>> EvolutionCalendarStore::reminders() const {
    PersonalDataResult<Connected> connected =
        connectDefault(EvolutionSession::Default::taskList, E_CAL_CLIENT_SOURCE_TYPE_TASKS);
    if (!connected) {
        return std::unexpected(connected.error());
    }
    ECalClient* client = connected->client.get();
    QList<ReminderItem> reminders;
    // The expression `#t` is true for every component, so completed tasks are listed along with
    // open ones.
    const PersonalDataResult<void> listed = eachComponent(client, "#t", [&](ECalComponent* component) {
        ICalComponent* ical = e_cal_component_get_icalcomponent(component);
        ICalTime* completedAt = e_cal_component_get_completed(component);
        // Either sign counts as done, the status or a completion time, since a task may carry one
        // without the other. The time is an owned object, released once it has been tested.
        const bool completed = e_cal_component_get_status(component) == I_CAL_STATUS_COMPLETED || completedAt;
        if (completedAt) {
            g_object_unref(completedAt);
        }
        const DateTimePointer due(e_cal_component_get_due(component));
        reminders.append(ReminderItem{.title = text(i_cal_component_get_summary(ical)),
                                      .completed = completed,
                                      .due = instant(client, due.get())});
    });
    if (!listed) {
        return std::unexpected(listed.error());
    }
    return reminders;
}

PersonalDataResult<void> EvolutionCalendarStore::createReminder(const ReminderItem& reminder) const {
    PersonalDataResult<Connected> connected =
        connectDefault(EvolutionSession::Default::taskList, E_CAL_CLIENT_SOURCE_TYPE_TASKS);
    if (!connected) {
        return std::unexpected(connected.error());
    }
    const GObjectPointer<ICalComponent> component(i_cal_component_new_vtodo());
    i_cal_component_set_summary(component.get(), reminder.title.toUtf8().constData());
    // Without a due date no DUE property is written, and the reminder reads back with an empty
    // `due`.
    if (reminder.due) {
        const GObjectPointer<ICalTime> due(icalTime(*reminder.due));
        i_cal_component_set_due(component.get(), due.get());
    }
    return create(connected->client.get(), component.get());
}

} // namespace tolva
