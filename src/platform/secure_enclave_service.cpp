#include "platform/secure_enclave_service.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>

namespace tolva {

SecureEnclaveService::SecureEnclaveService() : SecureEnclaveService(Probes{}) {}

SecureEnclaveService::SecureEnclaveService(Probes probes, QObject* parent)
    : QObject(parent), tpmDevice_(std::move(probes.tpmDevice)), isAvailable_(QFileInfo::exists(tpmDevice_)) {
    askFprintd(std::move(probes.systemBus));
}

SecureEnclaveService& SecureEnclaveService::shared() {
    static SecureEnclaveService service;
    return service;
}

void SecureEnclaveService::askFprintd(QDBusConnection bus) {
    if (!bus.isConnected()) {
        // No system bus, so no fprintd: nothing to wait for.
        isProbed_ = true;
        return;
    }
    const QDBusMessage call = QDBusMessage::createMethodCall(
        kFprintService, kFprintManagerPath, kFprintManagerInterface, QStringLiteral("GetDevices"));
    // Asked without waiting: starting the daemon may take a while, and the window must not.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kFprintTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        // No fprintd, no system bus or an answer of another shape: no reader.
        const QDBusPendingReply<QList<QDBusObjectPath>> reply = *watcher;
        fingerprintReaders_ = reply.isValid() ? int(reply.value().size()) : 0;
        isProbed_ = true;
        Q_EMIT probed();
    });
}

QString SecureEnclaveService::biometricTypeDescription() const {
    return fingerprintReaders_ > 0 ? QStringLiteral("fingerprint") : QStringLiteral("none");
}

QString SecureEnclaveService::keyStoreSummary() const {
    return isAvailable_ ? QStringLiteral("TPM 2.0 Available (%1)").arg(tpmDevice_)
                        : QStringLiteral("TPM 2.0 Unavailable");
}

QString SecureEnclaveService::biometricSummary() const {
    if (!isProbed_) {
        return QStringLiteral("Biometric: checking\u2026");
    }
    if (fingerprintReaders_ == 0) {
        return QStringLiteral("Biometric: none");
    }
    return QStringLiteral("Biometric: fingerprint (%1 %2, fprintd)")
        .arg(fingerprintReaders_)
        .arg(fingerprintReaders_ == 1 ? QStringLiteral("reader") : QStringLiteral("readers"));
}

} // namespace tolva

#include "moc_secure_enclave_service.cpp"
