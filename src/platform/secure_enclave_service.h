#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

namespace tolva {

// Whether the machine offers a hardware key store and which biometry. Linux
// gives an application neither, so the answer is fixed: unavailable and "none",
// with nothing tried, created or stored.
class SecureEnclaveService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isAvailable READ isAvailable CONSTANT)
    Q_PROPERTY(QString biometricTypeDescription READ biometricTypeDescription CONSTANT)

public:
    inline static const QByteArray kKeyTag = QByteArrayLiteral("com.tolva.secureEnclave.key");
    inline static const QString kAccessGroup = QStringLiteral("com.tolva.security");

    static SecureEnclaveService& shared();

    bool isAvailable() const { return false; }
    // "touchID", "faceID" or "none".
    QString biometricTypeDescription() const { return QStringLiteral("none"); }

private:
    SecureEnclaveService() = default;
};

} // namespace tolva
