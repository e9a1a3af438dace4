/*
 * Holds the window layout choices in memory, backed by a UserDefaults store. The constructor fills
 * the fields from the store, falling back to built-in defaults, and the setters hand their new
 * value to assign(), which updates the field, writes the store and then signals. A choice survives
 * a restart because its setter writes the same key the constructor reads, so the two must be
 * changed together.
 */
#include "ui/kit/layout_options.h"

#include "ui/kit/stored_setting.h"

namespace tolva {

namespace {

// The fallback applies when the lookup yields no value, not when it yields false: a stored false
// with a fallback of true gives false.
bool storedFlag(const UserDefaults& defaults, const QString& key, bool fallback) {
    return defaults.boolean(key).value_or(fallback);
}

} // namespace

// Loading emits no signal and writes no fallback back to the store, so a view must read the
// current values once before relying on change signals.
LayoutOptions::LayoutOptions(UserDefaults& defaults, QObject* parent)
    : QObject(parent), defaults_(defaults),
      activityBarVisible_(storedFlag(defaults, kActivityBarVisibleKey, Defaults::activityBarVisible)),
      secondaryActivityBarVisible_(
          storedFlag(defaults, kSecondaryActivityBarVisibleKey, Defaults::secondaryActivityBarVisible)),
      primarySidebarVisible_(
          storedFlag(defaults, kPrimarySidebarVisibleKey, Defaults::primarySidebarVisible)),
      secondarySidebarVisible_(
          storedFlag(defaults, kSecondarySidebarVisibleKey, Defaults::secondarySidebarVisible)),
      panelVisible_(storedFlag(defaults, kPanelVisibleKey, Defaults::panelVisible)),
      statusBarVisible_(storedFlag(defaults, kStatusBarVisibleKey, Defaults::statusBarVisible)),
      primarySidebarPosition_(
          storedCase(defaults, kPrimarySidebarPositionKey, Defaults::primarySidebarPosition)),
      panelAlignment_(storedCase(defaults, kPanelAlignmentKey, Defaults::panelAlignment)),
      quickInputPosition_(storedCase(defaults, kQuickInputPositionKey, Defaults::quickInputPosition)),
      fullScreenMode_(storedFlag(defaults, kFullScreenModeKey, Defaults::fullScreenMode)),
      zenMode_(storedFlag(defaults, kZenModeKey, Defaults::zenMode)),
      centeredLayout_(storedFlag(defaults, kCenteredLayoutKey, Defaults::centeredLayout)) {}

// Built on the first call, which also decides the thread the object belongs to. It has no parent
// and lives until static destruction, after main() has returned.
LayoutOptions& LayoutOptions::shared() {
    static LayoutOptions options(UserDefaults::standard());
    return options;
}

// There is no comparison with the old value, so setting the value already held stores and signals
// again; a slot that answers by calling the same setter unconditionally would recurse.
// setPanelVisible(false) sets the field, stores it, emits panelVisibleChanged(false), then
// changed().
template<typename T, typename Signal>
void LayoutOptions::assign(T& field, T value, const QString& key, Signal signal) {
    // Field and store come before the signals, so a directly connected slot that reads either
    // finds the new value.
    field = value;
    defaults_.set(key, storedForm(value));
    Q_EMIT(this->*signal)(value);
    Q_EMIT changed();
}

void LayoutOptions::setActivityBarVisible(bool visible) {
    assign(activityBarVisible_, visible, kActivityBarVisibleKey, &LayoutOptions::activityBarVisibleChanged);
}

void LayoutOptions::setSecondaryActivityBarVisible(bool visible) {
    assign(secondaryActivityBarVisible_, visible, kSecondaryActivityBarVisibleKey,
           &LayoutOptions::secondaryActivityBarVisibleChanged);
}

void LayoutOptions::setPrimarySidebarVisible(bool visible) {
    assign(primarySidebarVisible_, visible, kPrimarySidebarVisibleKey,
           &LayoutOptions::primarySidebarVisibleChanged);
}

void LayoutOptions::setSecondarySidebarVisible(bool visible) {
    assign(secondarySidebarVisible_, visible, kSecondarySidebarVisibleKey,
           &LayoutOptions::secondarySidebarVisibleChanged);
}

void LayoutOptions::setPanelVisible(bool visible) {
    assign(panelVisible_, visible, kPanelVisibleKey, &LayoutOptions::panelVisibleChanged);
}

void LayoutOptions::setStatusBarVisible(bool visible) {
    assign(statusBarVisible_, visible, kStatusBarVisibleKey, &LayoutOptions::statusBarVisibleChanged);
}

// For the enum options storedForm() makes the value to store, which storedCase() must be able to
// read back in the constructor.
void LayoutOptions::setPrimarySidebarPosition(SidebarPosition position) {
    assign(primarySidebarPosition_, position, kPrimarySidebarPositionKey,
           &LayoutOptions::primarySidebarPositionChanged);
}

void LayoutOptions::setPanelAlignment(PanelAlignment alignment) {
    assign(panelAlignment_, alignment, kPanelAlignmentKey, &LayoutOptions::panelAlignmentChanged);
}

void LayoutOptions::setQuickInputPosition(QuickInputPosition position) {
    assign(quickInputPosition_, position, kQuickInputPositionKey, &LayoutOptions::quickInputPositionChanged);
}

void LayoutOptions::setFullScreenMode(bool on) {
    assign(fullScreenMode_, on, kFullScreenModeKey, &LayoutOptions::fullScreenModeChanged);
}

// The visibility flags are left untouched here, so switching this off again has nothing to
// restore.
void LayoutOptions::setZenMode(bool on) {
    assign(zenMode_, on, kZenModeKey, &LayoutOptions::zenModeChanged);
}

void LayoutOptions::setCenteredLayout(bool on) {
    assign(centeredLayout_, on, kCenteredLayoutKey, &LayoutOptions::centeredLayoutChanged);
}

} // namespace tolva

#include "moc_layout_options.cpp"
