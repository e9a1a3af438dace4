/*
 * Binds a fixed table of named key sequences in the window's shortcut registry and gives each name
 * its action. The constructor walks bindings() and asks actionFor() for a closure per row, so
 * table and actions are joined by the name alone. Some actions change the layout options, window
 * state or chat directly; others post a notification on the event bus for another handler to carry
 * out.
 */
#include "ui/shell/keyboard_shortcut_overlay.h"

#include "engine/chat_commands.h"
#include "ui/kit/layout_options.h"
#include "ui/shell/app_notification.h"
#include "ui/shell/event_bus.h"
#include "ui/shell/main_window_ui_state.h"
#include "ui/shell/shortcut_registry.h"

namespace tolva {

namespace {

// Joins the table and actionFor(): a panel's binding name is this prefix followed by the tab's raw
// value.
const QString kPanelPrefix = QStringLiteral("switchPanel.");

QKeySequence key(QKeyCombination combination) {
    return QKeySequence(combination);
}

} // namespace

const std::vector<KeyboardShortcutOverlayView::Binding>& KeyboardShortcutOverlayView::bindings() {
    static const std::vector<Binding> table = [] {
        std::vector<Binding> rows{
            {QStringLiteral("newConversation"), key(Qt::CTRL | Qt::Key_N)},
            {QStringLiteral("stop"), key(Qt::CTRL | Qt::Key_Period)},
            {QStringLiteral("focusComposer"), key(Qt::CTRL | Qt::Key_L)},
            {QStringLiteral("toggleSidebar"), key(Qt::CTRL | Qt::Key_Backslash)},
            {QStringLiteral("exportMarkdown"), key(Qt::CTRL | Qt::Key_E)},
            {QStringLiteral("toggleZenMode"), key(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)},
            {QStringLiteral("escape"), key(Qt::Key_Escape)},
            {QStringLiteral("toggleActivityBar"), key(Qt::CTRL | Qt::ALT | Qt::Key_A)},
            {QStringLiteral("showLayoutCustomizer"), key(Qt::CTRL | Qt::SHIFT | Qt::Key_L)},
        };
        constexpr PanelTab panels[] = {
            PanelTab::chat,  PanelTab::files,    PanelTab::preview, PanelTab::simulator, PanelTab::git,
            PanelTab::tests, PanelTab::terminal, PanelTab::spm,     PanelTab::docs,      PanelTab::memory};
        for (const PanelTab tab : panels) {
            // The tab's shortcut digit becomes a key code by offset: "3" gives Qt::Key_0 + 3,
            // which is Qt::Key_3. A tab listed above must therefore have a shortcut, since front()
            // needs a non-empty string.
            const QChar digit = PanelTabs::shortcut(tab).value_or(QString()).front();
            rows.push_back({kPanelPrefix + rawValue(tab),
                            key(QKeyCombination(Qt::MetaModifier, Qt::Key(Qt::Key_0 + digit.digitValue())))});
        }
        rows.push_back({QStringLiteral("toggleConversationSearch"), key(Qt::CTRL | Qt::Key_F)});
        return rows;
    }();
    return table;
}

KeyboardShortcutOverlayView::KeyboardShortcutOverlayView(KeyboardShortcutOverlayInputs inputs,
                                                         ShortcutRegistry& registry, QObject* parent)
    : QObject(parent), inputs_(std::move(inputs)) {
    // The closures keep `this` or references to the inputs, so those objects must live as long as
    // the registry can call the bindings.
    for (const Binding& binding : bindings()) {
        registry.bind(binding.name, binding.key, actionFor(binding.name));
    }
}

std::function<void()> KeyboardShortcutOverlayView::actionFor(const QString& name) {
    // These locals are references, so a closure capturing one by reference is bound to the object
    // itself and stays valid after this function returns.
    ChatCommands& viewModel = inputs_.viewModel;
    LayoutOptions& options = inputs_.layoutOptions;
    MainWindowUIState& state = inputs_.state;
    if (name.startsWith(kPanelPrefix)) {
        // Dereferenced without a check because the names come from bindings(), where rawValue() of
        // a real tab follows the prefix.
        const PanelTab tab = *fromRaw<PanelTab>(QStringView(name).mid(kPanelPrefix.size()));
        return [this, tab] { switchPanel(tab); };
    }
    if (name == u"newConversation") {
        return [&viewModel] { viewModel.openNewChat(); };
    }
    if (name == u"stop") {
        return [this] { stop(); };
    }
    if (name == u"focusComposer") {
        return [&state] { state.setMessageFieldFocused(true); };
    }
    if (name == u"toggleSidebar") {
        // The View menu's "Toggle Sidebar" shows this key: both ask the one
        // handler, which shows or hides the primary sidebar.
        return [this] { inputs_.eventBus.post(AppNotification::kToggleSidebar); };
    }
    if (name == u"exportMarkdown") {
        return [&viewModel] {
            // Without a current conversation there is nothing to export, and the key does nothing.
            if (viewModel.currentConversation()) {
                viewModel.runExportMarkdownPanel(true);
            }
        };
    }
    if (name == u"toggleZenMode") {
        // The current value is read when the key is pressed, not when it is bound, so the toggle
        // also respects changes made elsewhere.
        return [&options] { options.setZenMode(!options.zenMode()); };
    }
    if (name == u"escape") {
        return [this] { escape(); };
    }
    if (name == u"toggleActivityBar") {
        return [&options] { options.setActivityBarVisible(!options.activityBarVisible()); };
    }
    if (name == u"showLayoutCustomizer") {
        return [this] {
            if (inputs_.onShowLayoutCustomizer) {
                inputs_.onShowLayoutCustomizer();
            }
        };
    }
    // Reached by toggleConversationSearch, the one name without a test of its own. A new row in
    // bindings() needs its branch above this line, or its key would toggle the search.
    return [this] { inputs_.eventBus.post(AppNotification::kToggleConversationSearch); };
}

void KeyboardShortcutOverlayView::switchPanel(PanelTab tab) {
    MainWindowUIState& state = inputs_.state;
    // Both conditions matter: with the git panel selected but collapsed, its key must open it
    // again rather than collapse it.
    if (state.selectedPanelRaw() == rawValue(tab) && !state.rightPanelCollapsed()) {
        state.setRightPanelCollapsed(true);
        return;
    }
    state.setSelectedPanelRaw(rawValue(tab));
    state.setRightPanelCollapsed(false);
}

void KeyboardShortcutOverlayView::escape() {
    // One press undoes one thing: with the search bar open in zen mode, the first Escape closes
    // the bar and the second leaves zen mode.
    if (inputs_.viewModel.conversationSearchVisible()) {
        inputs_.viewModel.setConversationSearchVisible(false);
        return;
    }
    if (inputs_.layoutOptions.zenMode()) {
        inputs_.layoutOptions.setZenMode(false);
    }
}

void KeyboardShortcutOverlayView::stop() {
    if (inputs_.viewModel.isLoading()) {
        inputs_.viewModel.cancelCurrentRun();
    }
}

} // namespace tolva

#include "moc_keyboard_shortcut_overlay.cpp"
