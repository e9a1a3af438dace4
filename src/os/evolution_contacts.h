#pragma once

#include "os/personal_data.h"

namespace tolva {

// ContactsService through evolution-data-server's default address book.
class EvolutionContacts final : public ContactsService {
public:
    PersonalDataResult<QList<ContactCard>> contactsMatchingName(const QString& query) const override;
};

} // namespace tolva
