/*
 * Keeps one window's interface flags and tells listeners when they change, along two separate
 * paths. In-memory flags other than the focus one go through assign(), which stores the value,
 * then emits, and stays silent when nothing changed. Stored layout values have no copy here: the
 * setters write to the user defaults, storedValueChanged() turns the store's notice into the
 * matching signal, and the getters read the store again. Focus requests and the hiding of the
 * toast run on clock timers whose handles this object holds.
 */
#include "ui/shell/main_window_ui_state.h"

#include <QJsonValue>
#include <algorithm>
#include <type_traits>

namespace tolva {

namespace {

constexpr bool kShowFPSOverlayDefault = false;
constexpr bool kSidebarCollapsedDefault = false;
// Used while the store holds no value for the key, so a fresh store starts with the right panel
// closed and the sidebar open.
constexpr bool kRightPanelCollapsedDefault = true;

QString toastTextFor(AgentMode mode) {
    switch (mode) {
    case AgentMode::plan:
        return QStringLiteral("Switched to Plan mode");
    case AgentMode::fullStack:
        return QStringLiteral("Switched to Build mode");
    case AgentMode::spec:
        return QStringLiteral("Switched to Spec mode");
    }
    return {};
}

} // namespace

MainWindowUIState::MainWindowUIState(UserDefaults& defaults, Clock& clock, QObject* parent)
    : QObject(parent), defaults_(defaults), clock_(clock) {
    // The setters of stored values emit nothing themselves. Their change signals come from this
    // connection, so a write made elsewhere to the same store is announced just like one made
    // here.
    connect(&defaults_, &UserDefaults::valueChanged, this, &MainWindowUIState::storedValueChanged);
}

MainWindowUIState::~MainWindowUIState() = default;

// The early return also ends loops in which a slot writes back the value it was just told. The
// field changes before the signal goes out, so a slot that calls the getter sees the new value.
// The form of the signal is chosen at compile time: showSettingsChanged(bool) can take a T and
// gets it, while modeToastTextChanged() cannot and is emitted bare.
template<typename T, typename Signal>
void MainWindowUIState::assign(T& field, const T& value, Signal signal) {
    if (field == value) {
        return;
    }
    field = value;
    if constexpr (std::is_invocable_v<Signal, MainWindowUIState*, T>) {
        Q_EMIT(this->*signal)(value);
    } else {
        Q_EMIT(this->*signal)();
    }
}

void MainWindowUIState::setShowSettings(bool show) {
    assign(showSettings_, show, &MainWindowUIState::showSettingsChanged);
}

void MainWindowUIState::setSettingsInitialTab(const std::optional<QString>& tab) {
    assign(settingsInitialTab_, tab, &MainWindowUIState::settingsInitialTabChanged);
}

void MainWindowUIState::setShowProfile(bool show) {
    assign(showProfile_, show, &MainWindowUIState::showProfileChanged);
}

void MainWindowUIState::setShowThreadNavigation(bool show) {
    assign(showThreadNavigation_, show, &MainWindowUIState::showThreadNavigationChanged);
}

void MainWindowUIState::setShowSpecQuestionsModal(bool show) {
    assign(showSpecQuestionsModal_, show, &MainWindowUIState::showSpecQuestionsModalChanged);
}

void MainWindowUIState::setShowModeSelectModal(bool show) {
    assign(showModeSelectModal_, show, &MainWindowUIState::showModeSelectModalChanged);
}

void MainWindowUIState::setShowLayoutCustomizer(bool show) {
    assign(showLayoutCustomizer_, show, &MainWindowUIState::showLayoutCustomizerChanged);
}

void MainWindowUIState::setToolCallsBarExpanded(bool expanded) {
    assign(toolCallsBarExpanded_, expanded, &MainWindowUIState::toolCallsBarExpandedChanged);
}

void MainWindowUIState::setShowTimeline(bool show) {
    assign(showTimeline_, show, &MainWindowUIState::showTimelineChanged);
}

bool MainWindowUIState::isModePrompted(const QUuid& conversationId) const {
    return modePromptedConversationIds_.contains(conversationId);
}

// Emits no signal, and noting the same id twice leaves the set as it was.
void MainWindowUIState::noteModePrompted(const QUuid& conversationId) {
    modePromptedConversationIds_.insert(conversationId);
}

void MainWindowUIState::setMessageFieldFocused(bool focused) {
    // Drops only a repeated false. assign() would also swallow a repeated true, which is why it is
    // not used here.
    if (!focused && !messageFieldFocused_) {
        return;
    }
    messageFieldFocused_ = focused;
    Q_EMIT messageFieldFocusedChanged(focused);
}

void MainWindowUIState::restoreFocus() {
    // Handles that are no longer pending are dropped so the list does not grow with each call;
    // pending ones must stay, because the handle keeps the request alive. Calls at 0 and 100 ms
    // ask for focus at 150 and 250 ms.
    std::erase_if(focusRequests_, [](const auto& request) { return !request->isPending(); });
    // The timers belong to this object, so a request outliving it never fires.
    focusRequests_.push_back(clock_.schedule(kFocusRestoreDelay, [this] { setMessageFieldFocused(true); }));
}

void MainWindowUIState::setModeToastText(const std::optional<QString>& text) {
    assign(modeToastText_, text, &MainWindowUIState::modeToastTextChanged);
}

void MainWindowUIState::showModeToast(AgentMode mode) {
    // Dropped first, so the old hide cannot clear the new text. With toasts at 0 and 1500 ms, the
    // hide due at 2000 ms is gone and the text stays until 3500 ms. Showing the same text again
    // emits nothing but still renews the time.
    modeToastHide_.reset();
    setModeToastText(toastTextFor(mode));
    modeToastHide_ = clock_.schedule(kModeToastDuration, [this] { setModeToastText(std::nullopt); });
}

bool MainWindowUIState::showFPSOverlay() const {
    return defaults_.boolean(kShowFPSOverlayKey).value_or(kShowFPSOverlayDefault);
}

void MainWindowUIState::setShowFPSOverlay(bool show) {
    defaults_.set(kShowFPSOverlayKey, show);
}

bool MainWindowUIState::sidebarCollapsed() const {
    return defaults_.boolean(kSidebarCollapsedKey).value_or(kSidebarCollapsedDefault);
}

void MainWindowUIState::setSidebarCollapsed(bool collapsed) {
    defaults_.set(kSidebarCollapsedKey, collapsed);
}

QString MainWindowUIState::selectedPanelRaw() const {
    // The default covers a missing value only. A stored text that names no tab is returned as it
    // is, and selectedPanel() resolves it.
    return defaults_.string(kSelectedPanelKey).value_or(rawValue(PanelTab::chat));
}

void MainWindowUIState::setSelectedPanelRaw(const QString& rawValue) {
    defaults_.set(kSelectedPanelKey, rawValue);
}

PanelTab MainWindowUIState::selectedPanel() const {
    return PanelTabs::selectedPanel(selectedPanelRaw());
}

void MainWindowUIState::setSelectedPanel(PanelTab tab) {
    setSelectedPanelRaw(rawValue(tab));
}

bool MainWindowUIState::rightPanelCollapsed() const {
    return defaults_.boolean(kRightPanelCollapsedKey).value_or(kRightPanelCollapsedDefault);
}

void MainWindowUIState::setRightPanelCollapsed(bool collapsed) {
    defaults_.set(kRightPanelCollapsedKey, collapsed);
}

// Runs for a change of whatever key the store reports; keys not compared here are ignored. The
// signals carry no value, so a listener calls the getter to learn it. One signal serves both the
// raw and the typed form of the selected panel.
void MainWindowUIState::storedValueChanged(const QString& key) {
    if (key == kShowFPSOverlayKey) {
        Q_EMIT showFPSOverlayChanged();
    } else if (key == kSidebarCollapsedKey) {
        Q_EMIT sidebarCollapsedChanged();
    } else if (key == kSelectedPanelKey) {
        Q_EMIT selectedPanelChanged();
    } else if (key == kRightPanelCollapsedKey) {
        Q_EMIT rightPanelCollapsedChanged();
    }
}

} // namespace tolva

#include "moc_main_window_ui_state.cpp"
