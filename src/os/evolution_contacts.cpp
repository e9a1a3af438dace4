/*
 * Passes a name search to the optional module's contacts service, or returns the missing-module
 * failure when there is no module.
 */
#include "os/evolution_contacts.h"

#include "os/evolution/evolution_module.h"

namespace tolva {

PersonalDataResult<QList<ContactCard>> EvolutionContacts::contactsMatchingName(const QString& query) const {
    const EvolutionModule* module = EvolutionModule::loaded();
    return module ? module->contacts().contactsMatchingName(query)
                  : std::unexpected(EvolutionModule::missing());
}

} // namespace tolva
