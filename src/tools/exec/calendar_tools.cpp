/*
 * Answers calls about calendar events, reminders and contacts as plain text, failures included.
 * Events and reminders share a base class that reads the action, checks that there is a service
 * and passes control to the subclass's list or create. Each operation reads its arguments first,
 * then runs the blocking service call on a worker thread through offThread and formats the result
 * once it is awaited. The executors keep plain pointers to services they do not own, so a service
 * has to outlive them and any call still running on a worker; a null pointer means the service is
 * not there.
 */
#include "tools/exec/calendar_tools.h"

#include "core/conversation_export.h"
#include "os/date.h"
#include "tools/exec/text_data_tools.h"
#include "tools/exec/tool_arguments.h"
#include "tools/tool_executor.h"

#include <QCoroFuture>
#include <QLocale>
#include <QTimeZone>
#include <QtConcurrent>
#include <type_traits>

namespace tolva {

namespace {

// Caps on the entries shown; what lies beyond them is dropped without a note in the answer. The
// contacts figure is only a default, which the call's "limit" replaces.
constexpr qsizetype kEventsListed = 20;
constexpr qsizetype kRemindersListed = 30;
constexpr qint64 kDefaultContacts = 10;

QString unknownActionText(const QString& action) {
    return QStringLiteral("Error: unknown action '%1'. Use 'list' or 'create'.").arg(action);
}

// An absent date and one that does not parse both come back as nullopt, so a caller cannot tell
// them apart. Listing events falls back to a default for either, while creating an event refuses a
// start it cannot get.
std::optional<QDateTime> dateArgument(const ToolArguments& arguments, QStringView key) {
    const std::optional<QString> text = arguments.text(key);
    if (!text) {
        return std::nullopt;
    }
    const std::optional<double> seconds = parseInternetDateTime(*text, FractionalSeconds::absent);
    if (!seconds) {
        return std::nullopt;
    }
    return QDateTime::fromSecsSinceEpoch(qint64(*seconds), QTimeZone::utc());
}

// "2025-01-15 08:00:00 +0000".
QString plainDescription(const QDateTime& instant) {
    // The offset is fixed text, so the conversion to UTC has to come first: 10:00 at two hours
    // ahead of UTC is written as 08:00:00 +0000.
    return instant.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" +0000");
}

QString localized(const QDateTime& instant) {
    return mediumDateShortTime(Date::fromDateTime(instant), QLocale(), QTimeZone::systemTimeZone());
}

QString localizedTime(const QDateTime& instant) {
    return QLocale().toString(instant.toTimeZone(QTimeZone::systemTimeZone()).time(), QLocale::ShortFormat);
}

// The answer for a failure of `service` ("Calendar", "Reminders", "Contacts").
QString failureText(const QString& service, const PersonalDataFailure& failure) {
    // An operationFailed leaves the switch for the general wording at the end. The verb follows
    // the name: "Calendar needs", but "Reminders need" and "Contacts need".
    switch (failure.kind) {
    case PersonalDataFailure::Kind::serviceMissing:
        return QStringLiteral("Error: %1 %2 evolution-data-server, which is not running here.")
            .arg(service, service == u"Calendar" ? QStringLiteral("needs") : QStringLiteral("need"));
    case PersonalDataFailure::Kind::connectionFailed:
        return QStringLiteral("Error: %1 access request failed: %2").arg(service, failure.description);
    case PersonalDataFailure::Kind::operationFailed:
        break;
    }
    return QStringLiteral("Error: %1 failed: %2").arg(service, failure.description);
}

// Runs `work` (a call of a blocking service) on a worker thread.
template<typename Work> auto offThread(Work work) -> QCoro::Task<std::invoke_result_t<Work>> {
    // The work is held by value and moved to the thread pool, and the awaiting coroutine is
    // suspended meanwhile instead of blocking its thread. Callers should capture copies in their
    // lambdas, since a reference into a coroutine frame would dangle if that frame were destroyed
    // while the worker still ran.
    co_return co_await QtConcurrent::run(std::move(work));
}

// The start carries date and time but the end only a time, both in the system's time zone, whereas
// the answers built with plainDescription are in UTC.
QString eventLine(const CalendarEvent& event) {
    QString line = QStringLiteral("\u2022 ") +
                   (event.title.isEmpty() ? QStringLiteral("Untitled") : event.title) +
                   QStringLiteral(" \u2014 ") + localized(event.start) + QStringLiteral(" to ") +
                   localizedTime(event.end);
    if (!event.notes.isEmpty()) {
        line += QStringLiteral("\n  Notes: ") + event.notes;
    }
    return line;
}

// What calendar_events and reminders_list share: the action read first, the
// service asked about next, then "list" or "create" (compared exactly).
class CalendarActionExecutor : public ToolExecutor {
public:
    CalendarActionExecutor(const CalendarService* calendar, QString service)
        : calendar_(calendar), service_(std::move(service)) {}

    // The order of the checks decides which error is seen: a missing action is reported even
    // without a service, but an unknown action is reported only when there is one. Subclasses
    // cannot override this and supply just the two operations. "List" with a capital is an unknown
    // action.
    QCoro::Task<QString> execute(QJsonObject object, ToolContext) final {
        const ToolArguments arguments(std::move(object));
        const std::optional<QString> action = arguments.text(u"action");
        if (!action) {
            co_return QStringLiteral("Error: missing action");
        }
        if (!calendar_) {
            co_return failureText(service_, {PersonalDataFailure::Kind::serviceMissing, {}});
        }
        if (*action == u"list") {
            // The operation receives the arguments by reference. They live in this coroutine's
            // frame, so it has to be awaited here before the frame ends.
            QCoro::Task<QString> listing = list(arguments, calendar_);
            co_return co_await listing;
        }
        if (*action == u"create") {
            QCoro::Task<QString> creating = create(arguments, calendar_);
            co_return co_await creating;
        }
        co_return unknownActionText(*action);
    }

protected:
    virtual QCoro::Task<QString> list(const ToolArguments& arguments,
                                      const CalendarService* calendar) const = 0;
    virtual QCoro::Task<QString> create(const ToolArguments& arguments,
                                        const CalendarService* calendar) const = 0;
    const QString& service() const { return service_; }
    // A store that refused the new `item`, or the service's own failure.
    QString savingFailure(const QString& item, const PersonalDataFailure& failure) const {
        // Only a refused operation is worded as a failure to save, such as "the event could not be
        // saved"; a missing service or failed connection keeps the common text.
        if (failure.kind != PersonalDataFailure::Kind::operationFailed) {
            return failureText(service_, failure);
        }
        return QStringLiteral("Error: the %1 could not be saved: %2").arg(item, failure.description);
    }

private:
    const CalendarService* calendar_;
    QString service_;
};

class CalendarEventsExecutor final : public CalendarActionExecutor {
public:
    explicit CalendarEventsExecutor(const CalendarService* calendar)
        : CalendarActionExecutor(calendar, QStringLiteral("Calendar")) {}

protected:
    QCoro::Task<QString> list(const ToolArguments& arguments,
                              const CalendarService* calendar) const override {
        // The end defaults to seven days after the start in use, not after today: a start of
        // 2025-01-15 08:00 UTC alone gives a range up to 2025-01-22 08:00 UTC. An end alone gives
        // a range from now.
        const QDateTime start =
            dateArgument(arguments, u"start_date").value_or(QDateTime::currentDateTimeUtc());
        const QDateTime end = dateArgument(arguments, u"end_date").value_or(start.addDays(7));
        QCoro::Task<PersonalDataResult<QList<CalendarEvent>>> listing =
            offThread([calendar, start, end] { return calendar->events(start, end); });
        const PersonalDataResult<QList<CalendarEvent>> events = co_await listing;
        if (!events) {
            co_return failureText(service(), events.error());
        }
        if (events->isEmpty()) {
            co_return QStringLiteral("No events found between %1 and %2")
                .arg(plainDescription(start), plainDescription(end));
        }
        QStringList lines;
        // first() requires a count no larger than the list, hence the minimum: 25 events give 20
        // lines, 3 events give 3. The order is the one the service returned.
        for (const CalendarEvent& event : events->first(std::min(events->size(), kEventsListed))) {
            lines.append(eventLine(event));
        }
        co_return lines.join(u'\n');
    }

    QCoro::Task<QString> create(const ToolArguments& arguments,
                                const CalendarService* calendar) const override {
        const std::optional<QString> title = arguments.text(u"title");
        if (!title) {
            co_return QStringLiteral("Error: missing title for event creation");
        }
        const std::optional<QDateTime> start = dateArgument(arguments, u"start_date");
        if (!start) {
            co_return QStringLiteral("Error: missing or invalid start_date (use ISO 8601)");
        }
        // Without a readable end_date the event lasts 3600 seconds, so a start of 08:00 ends at
        // 09:00.
        const CalendarEvent event{
            .title = *title,
            .start = *start,
            .end = dateArgument(arguments, u"end_date").value_or(start->addSecs(3600)),
            .notes = arguments.text(u"notes").value_or(QString()),
        };
        // The event is copied into the lambda, which leaves this one intact for the answer below.
        QCoro::Task<PersonalDataResult<void>> saving =
            offThread([calendar, event] { return calendar->createEvent(event); });
        const PersonalDataResult<void> saved = co_await saving;
        if (!saved) {
            co_return savingFailure(QStringLiteral("event"), saved.error());
        }
        co_return QStringLiteral("Created event '%1' from %2 to %3")
            .arg(event.title, plainDescription(event.start), plainDescription(event.end));
    }
};

class RemindersListExecutor final : public CalendarActionExecutor {
public:
    explicit RemindersListExecutor(const CalendarService* calendar)
        : CalendarActionExecutor(calendar, QStringLiteral("Reminders")) {}

protected:
    QCoro::Task<QString> list(const ToolArguments& arguments,
                              const CalendarService* calendar) const override {
        const bool showCompleted = arguments.flag(u"show_completed").value_or(false);
        QCoro::Task<PersonalDataResult<QList<ReminderItem>>> listing =
            offThread([calendar] { return calendar->reminders(); });
        const PersonalDataResult<QList<ReminderItem>> reminders = co_await listing;
        if (!reminders) {
            co_return failureText(service(), reminders.error());
        }
        QStringList lines;
        for (const ReminderItem& reminder : *reminders) {
            // The cap counts lines written, not reminders looked at, so skipped completed ones use
            // up none of it: 40 completed reminders followed by 5 open ones still list all 5.
            if (lines.size() == kRemindersListed) {
                break;
            }
            if (reminder.completed && !showCompleted) {
                continue;
            }
            QString line = (reminder.completed ? QStringLiteral("\u2713 ") : QStringLiteral("\u25CB ")) +
                           (reminder.title.isEmpty() ? QStringLiteral("Untitled") : reminder.title);
            if (reminder.due) {
                line += QStringLiteral(" (due: %1)").arg(localized(*reminder.due));
            }
            lines.append(line);
        }
        // An empty list can mean that there are no reminders or that each one was completed and
        // hidden, so the wording depends on the flag.
        if (lines.isEmpty()) {
            co_return showCompleted ? QStringLiteral("No reminders found")
                                    : QStringLiteral("No incomplete reminders found");
        }
        co_return lines.join(u'\n');
    }

    QCoro::Task<QString> create(const ToolArguments& arguments,
                                const CalendarService* calendar) const override {
        const std::optional<QString> title = arguments.text(u"title");
        if (!title) {
            co_return QStringLiteral("Error: missing title for reminder creation");
        }
        // Due to the minute; a due date that does not parse is left out unmentioned.
        std::optional<QDateTime> due = dateArgument(arguments, u"due_date");
        // Subtracting the seconds past the minute turns a due time of 08:30:45 into 08:30:00.
        // Without a due date the reminder is still created.
        if (due) {
            due = due->addSecs(-(due->toSecsSinceEpoch() % 60));
        }
        const ReminderItem reminder{.title = *title, .due = due};
        QCoro::Task<PersonalDataResult<void>> saving =
            offThread([calendar, reminder] { return calendar->createReminder(reminder); });
        const PersonalDataResult<void> saved = co_await saving;
        if (!saved) {
            co_return savingFailure(QStringLiteral("reminder"), saved.error());
        }
        co_return QStringLiteral("Created reminder '%1'").arg(*title);
    }
};

// The name line is there for each card; organization, addresses and numbers add indented lines
// only when present, so the blocks can simply be joined one below another.
QString contactBlock(const ContactCard& card) {
    QStringList lines{QStringLiteral("\u2022 ") + card.givenName + u' ' + card.familyName};
    if (!card.organization.isEmpty()) {
        lines.append(QStringLiteral("  Org: ") + card.organization);
    }
    for (const QString& address : card.emailAddresses) {
        lines.append(QStringLiteral("  Email: ") + address);
    }
    for (const QString& number : card.phoneNumbers) {
        lines.append(QStringLiteral("  Phone: ") + number);
    }
    return lines.join(u'\n');
}

class ContactsSearchExecutor final : public ToolExecutor {
public:
    explicit ContactsSearchExecutor(const ContactsService* contacts) : contacts_(contacts) {}

    QCoro::Task<QString> execute(QJsonObject object, ToolContext) override {
        const ToolArguments arguments(std::move(object));
        const std::optional<QString> query = arguments.text(u"query");
        if (!query) {
            co_return QStringLiteral("Error: missing query");
        }
        if (!contacts_) {
            co_return failureText(QStringLiteral("Contacts"),
                                  {PersonalDataFailure::Kind::serviceMissing, {}});
        }
        // A negative limit lists none, as a limit of zero does.
        const qsizetype limit =
            qsizetype(std::max<qint64>(0, arguments.wholeNumber(u"limit").value_or(kDefaultContacts)));
        // The local copy lets the lambda capture the pointer itself; naming the member inside it
        // would capture this and tie the worker to the executor's lifetime.
        const ContactsService* contacts = contacts_;
        const QString name = *query;
        QCoro::Task<PersonalDataResult<QList<ContactCard>>> searching =
            offThread([contacts, name] { return contacts->contactsMatchingName(name); });
        const PersonalDataResult<QList<ContactCard>> found = co_await searching;
        if (!found) {
            // Only a missing service gets the common text. A failed connection and a failed
            // operation share the search wording.
            if (found.error().kind == PersonalDataFailure::Kind::serviceMissing) {
                co_return failureText(QStringLiteral("Contacts"), found.error());
            }
            co_return QStringLiteral("Error: Contacts search failed: %1").arg(found.error().description);
        }
        if (found->isEmpty()) {
            co_return QStringLiteral("No contacts found matching '%1'").arg(*query);
        }
        QStringList blocks;
        // The limit cuts the list after the search and plays no part in the query: 12 matches with
        // the default give 10 blocks. The "No contacts found" answer above depends on the matches
        // alone, so a limit of 0 with matches gives an empty text.
        for (const ContactCard& card : found->first(std::min(found->size(), limit))) {
            blocks.append(contactBlock(card));
        }
        co_return blocks.join(u'\n');
    }

private:
    const ContactsService* contacts_;
};

} // namespace

// Events and reminders are served from the same calendar service. The tools are offered for
// registration even when a service pointer is null, and each call then answers that
// evolution-data-server is not running.
QStringList registerCalendarTools(ToolRoutingTable& table, PersonalDataServices services) {
    return table.addAll({
        {QStringLiteral("calendar_events"), std::make_shared<CalendarEventsExecutor>(services.calendar)},
        {QStringLiteral("reminders_list"), std::make_shared<RemindersListExecutor>(services.calendar)},
        {QStringLiteral("contacts_search"), std::make_shared<ContactsSearchExecutor>(services.contacts)},
    });
}

} // namespace tolva
