// The keychain store against a real gnome-keyring-daemon. CTest runs every case
// through tests/support/with-gnome-keyring, which gives it a private bus, a fresh
// unlocked login keyring and a throw-away home; outside that the cases refuse to
// run, so they never touch the developer's own keyring.
#include "core/keychain_storage.h"
#include "os/gnome_desktop/gnome_desktop_module.h"
#include "os/keychain_backend.h"
#include "support/file_scan.h"
#include "support/log_capture.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QUuid>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tolva {
namespace {
using test::LogCapture;

const QString kOtherService = QStringLiteral("Other");

// Every item in the keyring with these attributes, whatever schema wrote it, as
// its attribute table, the way another Secret Service client sees it over D-Bus.
// (Asking libsecret itself would leak a little of gio's on every search.)
std::vector<QMap<QString, QString>> itemsWith(const QString& service, const QString& account) {
    qDBusRegisterMetaType<QMap<QString, QString>>();
    const QString secrets = QStringLiteral("org.freedesktop.secrets");
    QDBusInterface serviceObject(secrets, QStringLiteral("/org/freedesktop/secrets"),
                                 QStringLiteral("org.freedesktop.Secret.Service"),
                                 QDBusConnection::sessionBus());
    const QMap<QString, QString> wanted{{QStringLiteral("service"), service},
                                        {QStringLiteral("account"), account}};
    const QDBusMessage reply = serviceObject.call(QStringLiteral("SearchItems"), QVariant::fromValue(wanted));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2) {
        ADD_FAILURE() << "keyring search failed: " << reply.errorMessage().toStdString();
        return {};
    }
    QList<QDBusObjectPath> paths = qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().at(0));
    paths += qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().at(1));
    std::vector<QMap<QString, QString>> items;
    for (const QDBusObjectPath& path : paths) {
        QDBusInterface properties(secrets, path.path(), QStringLiteral("org.freedesktop.DBus.Properties"),
                                  QDBusConnection::sessionBus());
        const QDBusMessage attributes =
            properties.call(QStringLiteral("Get"), QStringLiteral("org.freedesktop.Secret.Item"),
                            QStringLiteral("Attributes"));
        if (attributes.type() != QDBusMessage::ReplyMessage || attributes.arguments().isEmpty()) {
            ADD_FAILURE() << "reading an item's attributes failed: "
                          << attributes.errorMessage().toStdString();
            continue;
        }
        const QDBusArgument table =
            qvariant_cast<QDBusVariant>(attributes.arguments().at(0)).variant().value<QDBusArgument>();
        items.push_back(qdbus_cast<QMap<QString, QString>>(table));
    }
    return items;
}

QString keyringRoot() {
    return qEnvironmentVariable("TOLVA_KEYRING_ROOT");
}

class RealKeychainTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (keyringRoot().isEmpty()) {
            GTEST_FAIL()
                << "run through tests/support/with-gnome-keyring (ctest does), never against a real session";
        }
    }

    // Accounts differ per case, so the cases also hold when one process runs them all.
    QString account(const char* name) const {
        return QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()) + u'.' +
               QString::fromLatin1(name);
    }

    SecretServiceKeychain backend;
    KeychainStorage storage{backend};
};

TEST_F(RealKeychainTest, NeverSetAccountHasNoValueAndSaysNothing) {
    LogCapture log;
    EXPECT_EQ(storage.get(account("never")), std::nullopt);
    EXPECT_THAT(log.lines(), testing::IsEmpty());
}

TEST_F(RealKeychainTest, SettingTwiceLeavesOneItemWithTheSecondValue) {
    const QString name = account("twice");
    ASSERT_TRUE(storage.set(name, QStringLiteral("first")));
    ASSERT_TRUE(storage.set(name, QStringLiteral("second")));

    EXPECT_EQ(storage.get(name), QStringLiteral("second"));
    const auto items = itemsWith(KeychainStorage::kService, name);
    ASSERT_EQ(items.size(), 1u);
    // What another Secret Service client sees of the item.
    const QMap<QString, QString> expected{{QStringLiteral("xdg:schema"), QStringLiteral("Tolva")},
                                          {QStringLiteral("service"), QStringLiteral("Tolva")},
                                          {QStringLiteral("account"), name}};
    EXPECT_EQ(items.front(), expected);
}

TEST_F(RealKeychainTest, EmptyTextIsAStoredValue) {
    const QString name = account("empty");
    ASSERT_TRUE(storage.set(name, QString()));

    const std::optional<QString> value = storage.get(name);
    ASSERT_TRUE(value.has_value());
    EXPECT_TRUE(value->isEmpty());
    EXPECT_EQ(itemsWith(KeychainStorage::kService, name).size(), 1u);
}

TEST_F(RealKeychainTest, RemovingRemovesAndRemovingNothingIsQuiet) {
    const QString name = account("removed");
    ASSERT_TRUE(storage.set(name, QStringLiteral("value")));
    EXPECT_TRUE(storage.remove(name));
    EXPECT_EQ(storage.get(name), std::nullopt);
    EXPECT_TRUE(itemsWith(KeychainStorage::kService, name).empty());

    LogCapture log;
    EXPECT_TRUE(storage.remove(name));
    EXPECT_TRUE(storage.remove(account("never")));
    EXPECT_THAT(log.lines(), testing::IsEmpty());
}

TEST_F(RealKeychainTest, ItemOfAnotherServiceIsNeitherReadReplacedNorDeleted) {
    const QString name = account("shared-name");
    ASSERT_TRUE(backend.store(kOtherService, name, QStringLiteral("theirs")));

    EXPECT_EQ(storage.get(name), std::nullopt);
    ASSERT_TRUE(storage.set(name, QStringLiteral("ours")));
    EXPECT_EQ(storage.get(name), QStringLiteral("ours"));
    EXPECT_EQ(backend.lookup(kOtherService, name), QStringLiteral("theirs"));
    EXPECT_TRUE(storage.remove(name));

    EXPECT_EQ(backend.lookup(kOtherService, name), QStringLiteral("theirs"));
    EXPECT_EQ(itemsWith(kOtherService, name).size(), 1u);
}

TEST_F(RealKeychainTest, NonAsciiTextRoundTripsExactly) {
    // Decomposed and precomposed accents stay as given (no normalisation), and a NUL
    // character does not cut the text short.
    const QString text = QStringLiteral("sk-e\u0301\u00e9-Grüße-日本語-שלום-😀-\u200d-") + QChar(u'\0') +
                         QStringLiteral("-end");
    const QString name = account("unicode-\u00e4ccount");
    ASSERT_TRUE(storage.set(name, text));

    const std::optional<QString> value = storage.get(name);
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(value->toStdString(), text.toStdString());
}

TEST_F(RealKeychainTest, TheSharedStoreIsTheSecretServiceWhateverTheEnvironmentAsks) {
    // Older builds took this variable as the order to keep secrets in memory; the
    // application takes no such order from its environment.
    qputenv("TOLVA_KEYCHAIN", "memory");
    const QString name = account("shared");
    ASSERT_TRUE(KeychainStorage::shared().set(name, QStringLiteral("kept")));
    EXPECT_NE(dynamic_cast<SecretServiceKeychain*>(&KeychainBackend::shared()), nullptr);
    EXPECT_EQ(itemsWith(KeychainStorage::kService, name).size(), 1u);
    EXPECT_EQ(storage.get(name), QStringLiteral("kept"));
    EXPECT_TRUE(storage.remove(name));
    qunsetenv("TOLVA_KEYCHAIN");
    // This executable links no keyring library: the desktop module, found by its
    // name, made the calls.
    void* module = dlopen(GnomeDesktopModule::kFileName, RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(module, nullptr) << "the keyring was reached without the desktop module";
    if (module) {
        dlclose(module);
    }
}

// Beside a keyring that answers, a backend without its module reads nothing,
// stores and deletes nothing (never anywhere else either), and says so once.
TEST_F(RealKeychainTest, WithoutTheModuleEveryCallIsUnavailableAndSaidOnce) {
    const QString name = account("moduleless");
    ASSERT_TRUE(backend.store(KeychainStorage::kService, name, QStringLiteral("kept")));
    LogCapture log;
    SecretServiceKeychain moduleless(SecretServiceKeychain::Limits{},
                                     []() -> const GnomeDesktopModule* { return nullptr; });
    const KeychainRead unavailable{KeychainRead::Outcome::unavailable, std::nullopt};

    EXPECT_EQ(moduleless.read(KeychainStorage::kService, name), unavailable);
    EXPECT_EQ(moduleless.unlockAndRead(KeychainStorage::kService, name), unavailable);
    EXPECT_EQ(moduleless.lookup(KeychainStorage::kService, name), std::nullopt);
    EXPECT_FALSE(moduleless.store(KeychainStorage::kService, account("refused"), QStringLiteral("secret")));
    EXPECT_FALSE(moduleless.clear(KeychainStorage::kService, name));

    EXPECT_TRUE(itemsWith(KeychainStorage::kService, account("refused")).empty());
    EXPECT_EQ(backend.lookup(KeychainStorage::kService, name), QStringLiteral("kept"));
    const QStringList said = log.lines();
    ASSERT_EQ(said.size(), 1) << log.text();
    EXPECT_TRUE(said.front().contains(QLatin1String("module could not be loaded"))) << log.text();
    EXPECT_TRUE(backend.clear(KeychainStorage::kService, name));
}

TEST_F(RealKeychainTest, SecretTextReachesNoFileUnderTheTemporaryHome) {
    const QString secret =
        QStringLiteral("tolva-probe-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString name = account("probe");
    const QFileInfo loginKeyring(keyringRoot() + QStringLiteral("/home/.local/share/keyrings/login.keyring"));
    const qint64 sizeBefore = loginKeyring.size();

    ASSERT_TRUE(storage.set(name, secret));
    ASSERT_EQ(storage.get(name), secret);

    // The item did reach the disk, so the scan below looks at it.
    EXPECT_GT(QFileInfo(loginKeyring.filePath()).size(), sizeBefore);
    const test::FileScan scan = test::scanForText(keyringRoot(), secret);
    EXPECT_TRUE(scan.holding.isEmpty())
        << "the secret is readable in " << scan.holding.join(u' ').toStdString();
    EXPECT_GT(scan.scanned, 0);
}

// Without a reachable Secret Service a lookup finds nothing and a store fails at
// once and says so. The service connection is made once per process, so the case
// runs in a fresh child process that only ever sees a bus that does not exist.
TEST(SecretServiceKeychainDeathTest, UnreachableServiceFindsNothingAndStoresFailLoudly) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const QString root = keyringRoot();
    if (root.isEmpty()) {
        GTEST_FAIL() << "run through tests/support/with-gnome-keyring";
    }
    const QByteArray missingBus = "unix:path=" + QFile::encodeName(root + QStringLiteral("/no-such-bus"));
    const QString secret = QStringLiteral("unreachable-secret-text");
    EXPECT_EXIT(
        {
            qputenv("DBUS_SESSION_BUS_ADDRESS", missingBus);
            LogCapture log;
            SecretServiceKeychain backend;
            KeychainStorage storage(backend);
            const bool stored = storage.set(QStringLiteral("UnreachableAccount"), secret);
            const bool found = storage.get(QStringLiteral("UnreachableAccount")).has_value();
            const QString logged = log.lines().join(u'\n');
            std::fprintf(stderr, "%s\nstored=%d found=%d store-failure-logged=%d secret-logged=%d\n",
                         qPrintable(logged), stored, found, logged.contains(QLatin1String("could not store")),
                         logged.contains(secret));
            std::fflush(stderr);
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "stored=0 found=0 store-failure-logged=1 secret-logged=0");
}

// The keyring's first call and the desktop settings' first read run on two
// threads of their own at the start; their first uses of the GLib types they
// share could deadlock in GLib's type system. Loading the module registers them,
// before either side is called: checked in a fresh process, which has met none.
TEST(GnomeDesktopModuleDeathTest, LoadingTheModuleRegistersTheTypesBothSidesShare) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const bool loaded = GnomeDesktopModule::loaded() != nullptr;
            void* gobject = dlopen("libgobject-2.0.so.0", RTLD_NOW | RTLD_NOLOAD);
            using TypeFromName = unsigned long (*)(const char*);
            const auto typeFromName =
                gobject ? reinterpret_cast<TypeFromName>(dlsym(gobject, "g_type_from_name")) : nullptr;
            std::string registered;
            for (const char* name : {"GDBusConnection", "GDBusProxy", "GSettings", "SecretService"}) {
                registered +=
                    std::string(name) + '=' + (typeFromName && typeFromName(name) != 0 ? '1' : '0') + ' ';
            }
            std::fprintf(stderr, "loaded=%d %s\n", loaded, registered.c_str());
            std::fflush(stderr);
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "loaded=1 GDBusConnection=1 GDBusProxy=1 GSettings=1 SecretService=1");
}

} // namespace
} // namespace tolva
