// Entry point of every test executable: widgets render offscreen, secrets stay in
// memory and nothing touches the developer's real home folder.
#include "os/keychain_backend.h"
#include "os/program_paths.h"
#include "support/fixtures.h"
#include "support/temporary_home.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#define TOLVA_EARLY_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TOLVA_EARLY_LEAK_CHECK 1
#endif
#endif
#ifdef TOLVA_EARLY_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

int main(int argc, char* argv[]) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // Inside the private keyring session of tests/support/with-gnome-keyring the
    // real Secret Service is safe to use; anywhere else it could be the
    // developer's own.
    static tolva::InMemoryKeychain memoryKeychain;
    if (!qEnvironmentVariableIsSet("TOLVA_KEYRING_ROOT")) {
        tolva::KeychainBackend::replaceShared(memoryKeychain);
    }
    qputenv("TOLVA_HEADLESS", "1");
    // Process-wide shared stores (the standard user defaults among them) open
    // their files under this home.
    tolva::test::TemporaryHome home;
    if (!qEnvironmentVariableIsSet("XDG_RUNTIME_DIR")) {
        const QString runtime = home.file(QStringLiteral(".runtime"));
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    }

    // A test program lies far from where an installed one finds the helper.
    tolva::ProgramPaths::shared().setOverride(QStringLiteral("tolva-confine"),
                                              tolva::test::confineHelperInBuild());

    QApplication app(argc, argv);
    testing::InitGoogleMock(&argc, argv);
    const int result = RUN_ALL_TESTS();
#ifdef TOLVA_EARLY_LEAK_CHECK
    // Whatever the tests lost is lost by now. Checking here, while the
    // application and its shared services still stand, keeps out what Qt's
    // network threads leave queued to each other while the process ends, which
    // the check at exit would report (by chance, on a loaded machine) as ours.
    __lsan_do_leak_check();
#endif
    return result;
}

#undef TOLVA_EARLY_LEAK_CHECK
