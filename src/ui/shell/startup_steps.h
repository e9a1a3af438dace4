#pragma once

#include <QCoroTask>
#include <QtGlobal>

namespace tolva {

// The services the program starts once its main window is up, one call per
// step. StartupSequence decides when each runs, whether a conditional one runs,
// and in what order; an implementation only does the step. All calls come on
// the GUI thread.
class StartupSteps {
public:
    virtual ~StartupSteps() = default;

    // When the main window's content first shows. Nobody waits for the answer.
    virtual void requestNotificationPermission() = 0;

    // After the splash, in this order.
    virtual void startNetworkMonitor() = 0;
    virtual void registerServicesProvider() = 0;
    virtual void observeUpdateCheck() = 0;
    virtual void startDesktopMonitor() = 0;
    // Screen observation: whether the brain configuration enables it, whether
    // screen capture may be used, and the start itself.
    virtual bool isScreenObservationEnabled() = 0;
    virtual QCoro::Task<bool> probeScreenCapture() = 0;
    virtual void startScreenObservation() = 0;
    virtual void installGlobalHotkey() = 0;
    virtual void bootstrapProactiveEngine() = 0;
    virtual void connectAutonomousLoop() = 0;

    // The local MCP server, at start-up and whenever its setting changes.
    // Starting a server that runs does nothing; false when it cannot listen.
    virtual QCoro::Task<bool> startMCPServer(quint16 port) = 0;
    virtual QCoro::Task<> stopMCPServer() = 0;
};

} // namespace tolva
