#include "platform/secure_enclave_service.h"

namespace tolva {

SecureEnclaveService& SecureEnclaveService::shared() {
    static SecureEnclaveService service;
    return service;
}

} // namespace tolva

#include "moc_secure_enclave_service.cpp"
