#pragma once

#include "os/keychain_backend.h"

#include <QString>

#include <optional>

namespace tolva {

// The secrets the user types in (provider API keys, the speech voice key): one item
// per account under the service "Tolva". Nothing here caches or logs a secret; a
// backend that cannot be reached stores nothing and reads as "no value".
class KeychainStorage {
public:
    inline static const QString kService = QStringLiteral("Tolva");

    explicit KeychainStorage(KeychainBackend& backend);

    // Over KeychainBackend::shared().
    static KeychainStorage& shared();

    // Stores `value` for `account`, replacing an earlier secret. The empty text is a
    // value of its own. False when the backend refused (it logs why); callers that
    // tell the user "saved" should look.
    bool set(const QString& account, const QString& value);
    // The stored secret; no value when there is none or it cannot be read.
    std::optional<QString> get(const QString& account) const;
    // Removes the secret of `account`; removing nothing succeeds quietly. False only
    // when the backend could not be asked.
    bool remove(const QString& account);

private:
    KeychainBackend& backend_;
};

} // namespace tolva
