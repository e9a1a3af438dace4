// The hardware probe against a stand-in for fprintd on a private bus (no machine
// here has a fingerprint reader): it counts what the daemon's manager lists, and
// a bus without the daemon, or a daemon that answers in another shape, is no
// reader.

#include "platform/secure_enclave_service.h"
#include "support/event_wait.h"
#include "support/temporary_home.h"

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>
#include <gtest/gtest.h>

namespace tolva {
namespace {

// The manager object fprintd serves, listing the readers it was given.
class FakeFprintManager final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "net.reactivated.Fprint.Manager")

public:
    explicit FakeFprintManager(QList<QDBusObjectPath> devices) : devices_(std::move(devices)) {}

public Q_SLOTS:
    Q_SCRIPTABLE QList<QDBusObjectPath> GetDevices() const { return devices_; }

private:
    QList<QDBusObjectPath> devices_;
};

// The same name answering with a text instead of the list of readers.
class OddFprintManager final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "net.reactivated.Fprint.Manager")

public Q_SLOTS:
    Q_SCRIPTABLE QString GetDevices() const { return QStringLiteral("/net/reactivated/Fprint/Device/0"); }
};

class SecureHardwareProbe : public ::testing::Test {
protected:
    void serve(QObject& manager) {
        ASSERT_TRUE(bus.registerObject(SecureEnclaveService::kFprintManagerPath, &manager,
                                       QDBusConnection::ExportScriptableSlots));
        ASSERT_TRUE(bus.registerService(SecureEnclaveService::kFprintService));
    }
    void TearDown() override {
        bus.unregisterService(SecureEnclaveService::kFprintService);
        bus.unregisterObject(SecureEnclaveService::kFprintManagerPath);
    }
    std::unique_ptr<SecureEnclaveService> probe(const QString& device) {
        auto service = std::make_unique<SecureEnclaveService>(
            SecureEnclaveService::Probes{.tpmDevice = device, .systemBus = bus});
        EXPECT_TRUE(test::waitUntil([&] { return service->isProbed(); }));
        return service;
    }

    QDBusConnection bus = QDBusConnection::sessionBus();
    test::TemporaryHome home;
};

TEST_F(SecureHardwareProbe, ReadersThatFprintdListsAreFingerprintBiometry) {
    FakeFprintManager manager({QDBusObjectPath(QStringLiteral("/net/reactivated/Fprint/Device/0")),
                               QDBusObjectPath(QStringLiteral("/net/reactivated/Fprint/Device/1"))});
    serve(manager);
    const auto found = probe(home.write(QStringLiteral("tpmrm0"), {}));
    EXPECT_TRUE(found->isAvailable());
    EXPECT_EQ(found->fingerprintReaders(), 2);
    EXPECT_EQ(found->biometricTypeDescription(), QStringLiteral("fingerprint"));
    EXPECT_EQ(found->biometricSummary(), QStringLiteral("Biometric: fingerprint (2 readers, fprintd)"));
}

TEST_F(SecureHardwareProbe, NoDaemonNoReaderOrAnAnswerOfAnotherShapeIsNoBiometry) {
    {
        const auto absent = probe(home.file(QStringLiteral("no-tpmrm0")));
        EXPECT_FALSE(absent->isAvailable());
        EXPECT_EQ(absent->keyStoreSummary(), QStringLiteral("TPM 2.0 Unavailable"));
        EXPECT_EQ(absent->biometricTypeDescription(), QStringLiteral("none"));
        EXPECT_EQ(absent->biometricSummary(), QStringLiteral("Biometric: none"));
    }
    {
        FakeFprintManager none({});
        serve(none);
        EXPECT_EQ(probe(home.file(QStringLiteral("no-tpmrm0")))->biometricTypeDescription(),
                  QStringLiteral("none"));
        TearDown();
    }
    OddFprintManager odd;
    serve(odd);
    EXPECT_EQ(probe(home.file(QStringLiteral("no-tpmrm0")))->fingerprintReaders(), 0);
}

} // namespace
} // namespace tolva

#include "secure_enclave_probe_test.moc"
