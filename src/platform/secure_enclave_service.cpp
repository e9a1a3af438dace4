#include "platform/secure_enclave_service.h"

namespace tolva {

SecureEnclaveService& SecureEnclaveService::shared() {
    static SecureEnclaveService service;
    return service;
}

} // namespace tolva
