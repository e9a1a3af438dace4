/*
 * Holds the fixed names, symbols and grouping of the settings tabs. label and icon read the same
 * switch, while settingsCategories sets the sidebar order with labels and symbols of its own. A
 * new tab needs a case in the switch and a place in one category, besides its enumerator and raw
 * value.
 */
#include "ui/settings/settings_tab.h"

namespace tolva {

namespace {

// Both pointers refer to string literals, which last as long as the program, so a returned copy
// stays valid.
struct Presentation {
    const char16_t* label;
    const char* icon;
};

Presentation presentation(SettingsTab tab) {
    // Without a default case the compiler can warn when a new enumerator has no entry.
    switch (tab) {
    case SettingsTab::account:
        return {u"Account", "key.fill"};
    case SettingsTab::providers:
        return {u"Providers", "cpu"};
    case SettingsTab::presets:
        return {u"Workflow Presets", "square.stack.3d.up.fill"};
    case SettingsTab::behavior:
        return {u"Behavior", "text.bubble.fill"};
    case SettingsTab::streaming:
        return {u"Streaming", "waveform"};
    case SettingsTab::advanced:
        return {u"Advanced", "gearshape.2"};
    case SettingsTab::project:
        return {u"Project", "folder.fill"};
    case SettingsTab::appearance:
        return {u"Appearance", "paintbrush.fill"};
    case SettingsTab::tools:
        return {u"Tools", "wrench.and.screwdriver.fill"};
    case SettingsTab::mcp:
        return {u"MCP Servers", "cylinder.split.1x2.fill"};
    case SettingsTab::skills:
        return {u"Skills", "brain.head.profile"};
    case SettingsTab::soul:
        return {u"Soul", "person.text.rectangle.fill"};
    case SettingsTab::brain:
        return {u"Brain", "brain.filled.head.profile"};
    case SettingsTab::security:
        return {u"Security", "lock.shield.fill"};
    case SettingsTab::notifications:
        return {u"Notifications", "bell.badge.fill"};
    case SettingsTab::shortcuts:
        return {u"Shortcuts", "command"};
    case SettingsTab::updates:
        return {u"Updates", "arrow.down.circle.fill"};
    case SettingsTab::data:
        return {u"Data", "square.and.arrow.up"};
    case SettingsTab::memory:
        return {u"Project Memory", "brain"};
    case SettingsTab::privacy:
        return {u"Privacy & On-Device", "lock.shield.fill"};
    case SettingsTab::about:
        return {u"About", "info.circle.fill"};
    }
    // Reaching this is undefined behaviour, so a number cast to SettingsTab must be checked
    // beforehand.
    Q_UNREACHABLE();
}

} // namespace

QString label(SettingsTab tab) {
    return QString::fromUtf16(presentation(tab).label);
}

// Not an identity: security and privacy share one symbol.
QString icon(SettingsTab tab) {
    return QString::fromLatin1(presentation(tab).icon);
}

const QList<SettingsCategory>& settingsCategories() {
    using enum SettingsTab;
    // Built on the first call and kept, so the returned reference stays valid. The groups hold 1 +
    // 5 + 4 + 4 + 1 + 5 + 1 = 21 tabs. The labels AI, Project, Agent and General are repeated in
    // SettingsViewState::kInitiallyExpanded; renamed only here, a group would start closed.
    static const QList<SettingsCategory> categories{
        {QStringLiteral("person.crop.circle.fill"), QStringLiteral("Account"), {account}},
        {QStringLiteral("cpu"), QStringLiteral("AI"), {providers, presets, behavior, streaming, advanced}},
        {QStringLiteral("folder.fill"), QStringLiteral("Project"), {project, tools, mcp, security}},
        {QStringLiteral("brain.head.profile"), QStringLiteral("Agent"), {skills, soul, brain, memory}},
        {QStringLiteral("paintbrush.fill"), QStringLiteral("Appearance"), {appearance}},
        {QStringLiteral("gearshape"),
         QStringLiteral("General"),
         {notifications, shortcuts, updates, data, privacy}},
        {QStringLiteral("info.circle.fill"), QStringLiteral("About"), {about}},
    };
    return categories;
}

} // namespace tolva
