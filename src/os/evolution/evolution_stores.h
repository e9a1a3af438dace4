#pragma once

#include "os/personal_data.h"

namespace tolva {

// CalendarService through evolution-data-server: the default calendar for events
// and the default task list for reminders, reached over the session bus with its
// client library.
class EvolutionCalendarStore final : public CalendarService {
public:
    PersonalDataResult<QList<CalendarEvent>> events(const QDateTime& start,
                                                    const QDateTime& end) const override;
    PersonalDataResult<void> createEvent(const CalendarEvent& event) const override;
    PersonalDataResult<QList<ReminderItem>> reminders() const override;
    PersonalDataResult<void> createReminder(const ReminderItem& reminder) const override;
};

// ContactsService through evolution-data-server's default address book.
class EvolutionAddressBook final : public ContactsService {
public:
    PersonalDataResult<QList<ContactCard>> contactsMatchingName(const QString& query) const override;
};

} // namespace tolva
