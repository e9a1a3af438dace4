#include "core/keychain_storage.h"

namespace tolva {

KeychainStorage::KeychainStorage(KeychainBackend& backend) : backend_(backend) {}

KeychainStorage& KeychainStorage::shared() {
    static KeychainStorage storage(KeychainBackend::shared());
    return storage;
}

bool KeychainStorage::set(const QString& account, const QString& value) {
    return backend_.store(kService, account, value);
}

std::optional<QString> KeychainStorage::get(const QString& account) const {
    return backend_.lookup(kService, account);
}

bool KeychainStorage::remove(const QString& account) {
    return backend_.clear(kService, account);
}

} // namespace tolva
