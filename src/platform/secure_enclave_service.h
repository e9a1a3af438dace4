#pragma once

#include <QByteArray>
#include <QDBusConnection>
#include <QObject>
#include <QString>

namespace tolva {

// What the machine offers of a hardware key store and biometry, for the
// Security tab's card: a TPM 2.0 behind the kernel's resource manager
// (/dev/tpmrm0), and fingerprint readers that fprintd reports on the system bus.
// It only looks: no key is made, nothing is stored, nothing else uses it. The
// device is looked at when the service is made; fprintd's answer comes later
// (probed()), as the daemon may first have to start. GUI thread.
class SecureEnclaveService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isAvailable READ isAvailable CONSTANT)
    Q_PROPERTY(QString biometricTypeDescription READ biometricTypeDescription NOTIFY probed)

public:
    inline static const QByteArray kKeyTag = QByteArrayLiteral("com.tolva.secureEnclave.key");
    inline static const QString kAccessGroup = QStringLiteral("com.tolva.security");
    inline static const QString kTpmDevice = QStringLiteral("/dev/tpmrm0");
    inline static const QString kFprintService = QStringLiteral("net.reactivated.Fprint");
    inline static const QString kFprintManagerPath = QStringLiteral("/net/reactivated/Fprint/Manager");
    inline static const QString kFprintManagerInterface = QStringLiteral("net.reactivated.Fprint.Manager");
    static constexpr int kFprintTimeoutMs = 10000;

    struct Probes {
        QString tpmDevice = kTpmDevice;
        QDBusConnection systemBus = QDBusConnection::systemBus();
    };

    // Start the probe: of the machine's own device and system bus, or of those given.
    SecureEnclaveService();
    explicit SecureEnclaveService(Probes probes, QObject* parent = nullptr);

    static SecureEnclaveService& shared();

    // A TPM 2.0 resource manager is there.
    bool isAvailable() const { return isAvailable_; }
    // "fingerprint" once fprintd has named a reader, else "none".
    QString biometricTypeDescription() const;
    int fingerprintReaders() const { return fingerprintReaders_; }
    // fprintd has answered, or was found missing.
    bool isProbed() const { return isProbed_; }

    // What the card says: "TPM 2.0 Available (/dev/tpmrm0)" or "TPM 2.0 Unavailable".
    QString keyStoreSummary() const;
    // "Biometric: fingerprint (2 readers, fprintd)", "Biometric: none", or
    // "Biometric: checking…" before fprintd's answer.
    QString biometricSummary() const;

Q_SIGNALS:
    void probed();

private:
    void askFprintd(QDBusConnection bus);

    const QString tpmDevice_;
    bool isAvailable_ = false;
    int fingerprintReaders_ = 0;
    bool isProbed_ = false;
};

} // namespace tolva
