#pragma once

#include "os/personal_data.h"

namespace tolva {

// ContactsService through evolution-data-server's default address book, with
// the client library loaded with its module at the first call; without the
// module, every call fails as without the service.
class EvolutionContacts final : public ContactsService {
public:
    PersonalDataResult<QList<ContactCard>> contactsMatchingName(const QString& query) const override;
};

} // namespace tolva
