#include "os/session_bus_preload.h"
#include "os/termination_signals.h"
#include "platform/spotlight_indexer.h"
#include "tools/tool_definitions.h"
#include "ui/kit/deferred_icon_style.h"
#include "ui/kit/font_configuration_preload.h"
#include "ui/kit/motion_preference.h"
#include "ui/shell/command_line_verbs.h"
#include "ui/shell/single_instance.h"
#include "ui/shell/tolva_app.h"

#include <QApplication>
#include <QDir>
#include <QStringList>
#include <QStyle>
#include <QTextStream>
#include <csignal>

int main(int argc, char* argv[]) {
    // Under a file-size limit a write past it would otherwise end the program at
    // once; ignored, the write fails with "File too large", the store keeps its
    // old file and the failure is reported like any other.
    std::signal(SIGXFSZ, SIG_IGN);
    QApplication application(argc, argv);
    const tolva::FontConfigurationPreload fontConfiguration;
    const tolva::SessionBusPreload sessionBus;
    QApplication::setApplicationName(QStringLiteral("Tolva"));
    QApplication::setDesktopFileName(QStringLiteral("tolva"));

    // Before any window: a second launch hands over and never shows one.
    tolva::SingleInstance instance;
    QTextStream out(stdout);
    QTextStream err(stderr);
    const auto launch = tolva::CommandLineVerbs::launch(
        QApplication::arguments().mid(1), instance,
        {.readStandardInput = tolva::CommandLineVerbs::readProcessStandardInput, .currentFolder = QDir::currentPath()},
        out, err);
    if (!launch.keepRunning) {
        return launch.exitCode;
    }

    // A session that ends the program with a signal gets the orderly quit closing
    // the window gives: the pending saves of conversations and settings finish.
    const tolva::TerminationSignals terminationSignals;
    // The style the desktop or the command line chose, before the first widget.
    QApplication::setStyle(new tolva::DeferredIconStyle(QApplication::style()->name()));
    tolva::installToolCatalogue();
    // This desktop has no search index; the indexer says so each time it is asked.
    tolva::TolvaApp app(tolva::TolvaAppDependencies{
        .chat = tolva::ChatViewModel::Dependencies{.conversationIndexer = tolva::SpotlightIndexer::shared()}});
    QObject::connect(&instance, &tolva::SingleInstance::argumentsReceived, &app,
                     &tolva::TolvaApp::handleForwardedArguments);
    app.start(launch.arguments);
    // The splash's first frame needs the desktop's motion preference; the module
    // that reads it loads while the window is mapped and exposed. Made right after
    // the application instead, beside the rest of the start, it left the window
    // mapping several milliseconds later.
    const tolva::MotionPreference::ReadAhead motionReadAhead(tolva::MotionPreference::shared());
    return QApplication::exec();
}
