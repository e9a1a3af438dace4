#pragma once

#include "os/optional_module.h"
#include "os/personal_data.h"

namespace tolva {

// What the evolution-data-server module gives (an optional module,
// os/optional_module.h): the user's calendar, task list and address book
// through the service's client libraries, which bring dozens of others.
class EvolutionModule {
public:
    static constexpr const char* kFileName = "libtolva_evolution.so";

    // Loaded at the first call; null when it cannot be.
    static const EvolutionModule* loaded() { return OptionalModule::interfaceOf<EvolutionModule>(kFileName); }
    // What a call answers without the module.
    static PersonalDataFailure missing() {
        return {PersonalDataFailure::Kind::serviceMissing, QStringLiteral("its module could not be loaded")};
    }

    virtual ~EvolutionModule() = default;
    virtual const CalendarService& calendar() const = 0;
    virtual const ContactsService& contacts() const = 0;
};

} // namespace tolva
