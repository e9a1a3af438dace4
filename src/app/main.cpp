#include "tools/tool_definitions.h"
#include "ui/shell/single_instance.h"
#include "ui/shell/tolva_app.h"

#include <QApplication>
#include <QStringList>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tolva"));
    QApplication::setDesktopFileName(QStringLiteral("tolva"));

    // Before any window: a second launch hands over and never shows one.
    const QStringList arguments = QApplication::arguments().mid(1);
    tolva::SingleInstance instance;
    if (instance.claim(arguments) == tolva::SingleInstance::Claim::forwarded) {
        return 0;
    }

    tolva::installToolCatalogue();
    tolva::TolvaApp app;
    QObject::connect(&instance, &tolva::SingleInstance::argumentsReceived, &app,
                     &tolva::TolvaApp::handleForwardedArguments);
    app.start(arguments);
    return QApplication::exec();
}
