/*
 * Forwards each calendar call to the optional module, or answers with the missing-module failure
 * when that cannot be loaded. Each method asks for the module itself, so no pointer is kept here
 * and its absence is reported per call, not at construction.
 */
#include "os/evolution_calendar.h"

#include "os/evolution/evolution_module.h"

namespace tolva {

PersonalDataResult<QList<CalendarEvent>> EvolutionCalendar::events(const QDateTime& start,
                                                                   const QDateTime& end) const {
    const EvolutionModule* module = EvolutionModule::loaded();
    // Both branches meet in the result type: the unexpected value converts to it implicitly.
    return module ? module->calendar().events(start, end) : std::unexpected(EvolutionModule::missing());
}

PersonalDataResult<void> EvolutionCalendar::createEvent(const CalendarEvent& event) const {
    const EvolutionModule* module = EvolutionModule::loaded();
    return module ? module->calendar().createEvent(event) : std::unexpected(EvolutionModule::missing());
}

PersonalDataResult<QList<ReminderItem>> EvolutionCalendar::reminders() const {
    const EvolutionModule* module = EvolutionModule::loaded();
    return module ? module->calendar().reminders() : std::unexpected(EvolutionModule::missing());
}

PersonalDataResult<void> EvolutionCalendar::createReminder(const ReminderItem& reminder) const {
    const EvolutionModule* module = EvolutionModule::loaded();
    return module ? module->calendar().createReminder(reminder) : std::unexpected(EvolutionModule::missing());
}

} // namespace tolva
