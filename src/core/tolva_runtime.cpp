/*
 * Works out whether a desktop is available: the call without arguments gathers the real
 * environment and platform name, then hands them to the overload below, whose answer depends on
 * its arguments alone.
 */
#include "core/tolva_runtime.h"

#include <QCoreApplication>
#include <QGuiApplication>

namespace tolva {

bool TolvaRuntime::isHeadless() {
    // A function-local static is initialised once, even under concurrent first calls. Without an
    // application object that one answer would be true.
    static const bool headless = [] {
        const bool hasGuiApplication =
            qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
        return isHeadless(QProcessEnvironment::systemEnvironment(),
                          hasGuiApplication ? QGuiApplication::platformName() : QString(), hasGuiApplication);
    }();
    return headless;
}

bool TolvaRuntime::isHeadless(const QProcessEnvironment& environment, const QString& platformName,
                              bool hasGuiApplication) {
    if (environment.contains(QStringLiteral("TOLVA_HEADLESS")) || !hasGuiApplication) {
        return true;
    }
    return platformName == QLatin1String("offscreen") || platformName == QLatin1String("minimal");
}

} // namespace tolva
