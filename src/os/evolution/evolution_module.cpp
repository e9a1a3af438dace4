/*
 * Bundles the calendar and contacts stores into one object for the optional-module macro, which
 * names the class in full because it stands outside the namespace.
 */
#include "os/evolution/evolution_module.h"

#include "os/evolution/evolution_stores.h"
#include "os/optional_module.h"

namespace tolva {

namespace {

class EvolutionStores final : public EvolutionModule {
public:
    const CalendarService& calendar() const override { return calendar_; }
    const ContactsService& contacts() const override { return contacts_; }

private:
    EvolutionCalendarStore calendar_;
    EvolutionAddressBook contacts_;
};

} // namespace

} // namespace tolva

TOLVA_OPTIONAL_MODULE(tolva::EvolutionStores)
