#pragma once

#include <QKeySequence>
#include <QString>

namespace tolva {

// Opens one of the program's single windows by its identifier, or brings it
// forward when it is open already.
class WindowOpener {
public:
    inline static const QString kWelcomeWindow = QStringLiteral("welcome");
    inline static const QString kSettingsWindow = QStringLiteral("settings");
    // Opens the settings window from every window that offers it.
    inline static const QKeySequence kSettingsKey{Qt::CTRL | Qt::Key_Comma};

    virtual ~WindowOpener() = default;
    // An unknown identifier opens nothing.
    virtual void openWindow(const QString& identifier) = 0;
};

} // namespace tolva
