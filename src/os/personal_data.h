#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <expected>
#include <optional>

namespace tolva {

// Why the user's calendars, task lists or address books could not be reached.
struct PersonalDataFailure {
    enum class Kind {
        // No service holds the user's data here (none installed or none running).
        serviceMissing,
        // The service answered, but connecting to the store failed.
        connectionFailed,
        // The store refused the read or the write.
        operationFailed,
    };
    Kind kind = Kind::operationFailed;
    QString description;
};

template<typename T> using PersonalDataResult = std::expected<T, PersonalDataFailure>;

struct CalendarEvent {
    // Empty when the event has none.
    QString title;
    QDateTime start;
    QDateTime end;
    QString notes;
};

struct ReminderItem {
    QString title;
    bool completed = false;
    std::optional<QDateTime> due;
};

struct ContactCard {
    QString givenName;
    QString familyName;
    QString organization;
    QStringList emailAddresses;
    QStringList phoneNumbers;
};

// The user's events and reminders (tasks) in their default calendar and task
// list. Calls block on the service: they run on a worker thread, never the GUI's,
// and each call connects afresh.
class CalendarService {
public:
    virtual ~CalendarService() = default;

    // The events that occur between `start` and `end`, in the store's order.
    virtual PersonalDataResult<QList<CalendarEvent>> events(const QDateTime& start,
                                                            const QDateTime& end) const = 0;
    virtual PersonalDataResult<void> createEvent(const CalendarEvent& event) const = 0;

    // Every reminder of the default task list, in the store's order.
    virtual PersonalDataResult<QList<ReminderItem>> reminders() const = 0;
    virtual PersonalDataResult<void> createReminder(const ReminderItem& reminder) const = 0;
};

// The user's address book.
class ContactsService {
public:
    virtual ~ContactsService() = default;

    // The contacts whose name contains `query`, in the store's order. Blocks.
    virtual PersonalDataResult<QList<ContactCard>> contactsMatchingName(const QString& query) const = 0;
};

} // namespace tolva
