#pragma once

#include "ui/shell/panel_tab.h"

#include <QKeySequence>
#include <QObject>
#include <QString>
#include <functional>
#include <vector>

namespace tolva {

class ChatCommands;
class EventBus;
class LayoutOptions;
class MainWindowUIState;
class ShortcutRegistry;

struct KeyboardShortcutOverlayInputs {
    ChatCommands& viewModel;
    LayoutOptions& layoutOptions;
    MainWindowUIState& state;
    EventBus& eventBus;
    std::function<void()> onShowLayoutCustomizer;
};

// The main window's keyboard shortcuts, bound in the window's registry: new
// chat, stop, focus, the side bar, export, zen mode, the activity bar, the
// layout customizer, conversation search and the Meta+digit panel switches.
class KeyboardShortcutOverlayView final : public QObject {
    Q_OBJECT

public:
    struct Binding {
        QString name;
        QKeySequence key;
    };

    KeyboardShortcutOverlayView(KeyboardShortcutOverlayInputs inputs, ShortcutRegistry& registry,
                                QObject* parent = nullptr);

    // Every binding, in table order; Ctrl+F for conversation search comes last.
    static const std::vector<Binding>& bindings();

    // The panel shortcut: the open panel's key closes it, any other selects and opens.
    void switchPanel(PanelTab tab);
    // Escape: closes the conversation search bar if it is open, else leaves zen mode.
    void escape();
    // Ctrl+.: stops the running answer, if there is one.
    void stop();

private:
    std::function<void()> actionFor(const QString& name);

    KeyboardShortcutOverlayInputs inputs_;
};

} // namespace tolva
