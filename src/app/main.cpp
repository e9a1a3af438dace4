#include "app/application_module.h"
#include "core/app_version.h"
#include "os/freed_memory.h"
#include "os/optional_module.h"
#include "os/session_bus_preload.h"
#include "os/termination_signals.h"
#include "ui/kit/deferred_icon_style.h"
#include "ui/kit/font_configuration_preload.h"
#include "ui/kit/motion_preference.h"
#include "ui/shell/command_line_verbs.h"
#include "ui/shell/main_window.h"
#include "ui/shell/single_instance.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QStringList>
#include <QStyle>
#include <QTextStream>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

namespace {

// The application beyond the shell, from its module. Without the module there
// is nothing to run: the user is told, and the program ends.
std::unique_ptr<tolva::ShellApplication> loadApplication(tolva::AppShell& shell,
                                                         const QStringList& arguments) {
    // The loader logs why a module could not be loaded.
    const auto* module =
        tolva::OptionalModule::interfaceOf<tolva::ApplicationModule>(tolva::ApplicationModule::kModule);
    if (!module) {
        QMessageBox::critical(&shell.mainWindow(), QStringLiteral("Tolva"),
                              QStringLiteral("Tolva cannot start: part of the program (%1) could not be "
                                             "loaded. Reinstall Tolva.")
                                  .arg(QString::fromLatin1(tolva::ApplicationModule::kModule)));
        std::_Exit(EXIT_FAILURE);
    }
    return module->attach(shell, arguments);
}

// What the session bus starts for the desktop's search while no copy of the
// application runs: the search alone, with no window and no claim on the single
// instance, so the application's own launch still starts it as usual.
constexpr char kSearchProviderVerb[] = "--search-provider";

int serveDesktopSearch() {
    const auto* module =
        tolva::OptionalModule::interfaceOf<tolva::ApplicationModule>(tolva::ApplicationModule::kModule);
    if (!module) {
        return EXIT_FAILURE;
    }
    const std::unique_ptr<QObject> search = module->serveDesktopSearch();
    return QApplication::exec();
}

} // namespace

int main(int argc, char* argv[]) {
    tolva::FreedMemory::keepHeapTopsTrimmed();
    // Under a file-size limit a write past it would otherwise end the program at
    // once; ignored, the write fails with "File too large", the store keeps its
    // old file and the failure is reported like any other.
    std::signal(SIGXFSZ, SIG_IGN);
    const bool searchOnly = argc == 2 && std::strcmp(argv[1], kSearchProviderVerb) == 0;
    // No window: the bus may start it where there is no display at all. The
    // application it starts for a picked hit gets the desktop's own platform back.
    const std::optional<QByteArray> platform = qEnvironmentVariableIsSet("QT_QPA_PLATFORM")
                                                   ? std::optional(qgetenv("QT_QPA_PLATFORM"))
                                                   : std::nullopt;
    if (searchOnly) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    if (searchOnly) {
        platform ? qputenv("QT_QPA_PLATFORM", *platform) : qunsetenv("QT_QPA_PLATFORM");
    }
    const tolva::FontConfigurationPreload fontConfiguration;
    const tolva::SessionBusPreload sessionBus;
    QApplication::setApplicationName(QStringLiteral("Tolva"));
    QApplication::setApplicationVersion(tolva::AppVersion::built());
    QApplication::setDesktopFileName(QStringLiteral("tolva"));

    if (searchOnly) {
        return serveDesktopSearch();
    }

    // Before any window: a second launch hands over and never shows one.
    tolva::SingleInstance instance;
    QTextStream out(stdout);
    QTextStream err(stderr);
    const auto launch = tolva::CommandLineVerbs::launch(
        QApplication::arguments().mid(1), instance,
        {.readStandardInput = tolva::CommandLineVerbs::readProcessStandardInput,
         .currentFolder = QDir::currentPath()},
        out, err);
    if (!launch.keepRunning) {
        return launch.exitCode;
    }

    // A session that ends the program with a signal gets the orderly quit closing
    // the window gives: the pending saves of conversations and settings finish.
    const tolva::TerminationSignals terminationSignals;
    // The style the desktop or the command line chose, before the first widget.
    QApplication::setStyle(new tolva::DeferredIconStyle(QApplication::style()->name()));
    // The main window's first frame is drawn before the rest of the program is
    // loaded and made; the shell asks for it then, or sooner when something needs it.
    std::unique_ptr<tolva::ShellApplication> rest;
    tolva::AppShell shell({}, [&]() -> tolva::ShellApplication& {
        if (!rest) {
            rest = loadApplication(shell, launch.arguments);
        }
        return *rest;
    });
    QObject::connect(&instance, &tolva::SingleInstance::argumentsReceived, &shell,
                     &tolva::AppShell::handleForwardedArguments);
    shell.start();
    // The splash's first frame needs the desktop's motion preference; the module
    // that reads it loads while the window is mapped and exposed. Made right after
    // the application instead, beside the rest of the start, it left the window
    // mapping several milliseconds later.
    const tolva::MotionPreference::ReadAhead motionReadAhead(tolva::MotionPreference::shared());
    const int status = QApplication::exec();
    // The application goes before the shell that it shows its state in.
    rest.reset();
    // A run stopped by the quit ends when its stream hands it the end, which
    // is posted to this thread: delivered here, so nothing of it outlives the
    // application it ran in.
    for (int round = 0; round < 3; ++round) {
        QCoreApplication::sendPostedEvents();
    }
    return status;
}
