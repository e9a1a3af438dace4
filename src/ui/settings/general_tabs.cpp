/*
 * Builds the contents of five settings tabs, each put together in its constructor as one column of
 * cards. The pointers a constructor keeps in members serve the accessors in the header, and a part
 * that was left out stays a null pointer there. The notification switches are tied to stored
 * settings by StoredSettingControls, while the Data and About tabs only wire buttons to the
 * callbacks they are given. Colours that depend on the palette are resolved inside callbacks
 * handed to SettingsStyle::follow, which capture the ThemeManager by reference, so it must outlive
 * the tabs.
 */
#include "ui/settings/general_tabs.h"

#include "core/app_version.h"
#include "tools/exec/desktop_tools.h"
#include "ui/kit/frowny_face_logo.h"
#include "ui/kit/icon_map.h"
#include "ui/kit/toggle_switch.h"
#include "ui/kit/typography.h"
#include "ui/settings/settings_style.h"
#include "ui/settings/stored_setting_controls.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tolva {

namespace {

// The shell reads it for the tray icon; this window sits below the shell.
const QString kShowMenuBarExtraKey = QStringLiteral("ShowMenuBarExtra");

// Constructing the layout with `owner` also installs it there, so call this once per widget: Qt
// refuses a second layout. The margins are zero because the cards bring their own frame; the 16
// pixels only separate one card from the next.
QVBoxLayout* cardColumn(QWidget* owner) {
    auto* column = new QVBoxLayout(owner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    return column;
}

// Gives back a function and not a colour, so the opacity is applied to whichever palette is passed
// in later. `opacity` is captured by value, which lets the token outlive this call.
ColorToken inputAt(float opacity) {
    return [opacity](const ThemePalette& palette) { return palette.bgInput().opacity(opacity); };
}

// A button whose symbol comes before its title, both in `token`.
QPushButton* symbolButton(const QString& symbol, const QString& text, const QFont& font, ThemeManager& theme,
                          ColorToken token, QWidget* parent) {
    QPushButton* button = SettingsStyle::plainButton(text, font, theme, token, parent);
    // QFont::pixelSize() is -1 for a font sized in points, hence the fixed 13. A font set to 11
    // pixels gets an 11 pixel symbol, one set in points gets 13.
    const int size = font.pixelSize() > 0 ? font.pixelSize() : 13;
    // A tinted pixmap has its colour baked in, so the icon has to be drawn again from the token
    // and cannot simply be recoloured. All but the theme is captured by value, since the
    // parameters are gone by the time a later call comes.
    SettingsStyle::follow(*button, theme, [button, symbol, size, &theme, token] {
        button->setIcon(QIcon(IconMap::tinted(symbol, size, SettingsStyle::resolve(token, theme))));
    });
    return button;
}

// Unlike symbolButton() this one starts from a plain QPushButton and keeps its native frame. Only
// the icon needs a callback, because a pixmap does not follow the widget's own text colour.
QPushButton* borderedButton(const QString& symbol, const QString& text, ThemeManager& theme,
                            QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setFont(Typography::bodySmallMedium());
    // Inside a QDialog a push button is auto-default unless told otherwise, and pressing Enter
    // could then trigger an export or import.
    button->setAutoDefault(false);
    SettingsStyle::follow(*button, theme, [button, symbol, &theme] {
        button->setIcon(
            QIcon(IconMap::tinted(symbol, 13, SettingsStyle::resolve(SettingsStyle::primaryText(), theme))));
    });
    return button;
}

} // namespace

// The focus texts, symbol and colours are all chosen here from `focusModeActive`, and no method
// changes them afterwards. Showing a different focus state takes a new tab.
NotificationsTab::NotificationsTab(UserDefaults& defaults, bool focusModeActive, ThemeManager& theme,
                                   QWidget* parent)
    : QWidget(parent) {
    QVBoxLayout* column = cardColumn(this);
    auto* system = new SettingsCard(QStringLiteral("System Notifications"), QStringLiteral("bell.badge.fill"),
                                    theme, 10, this);
    system->content().addWidget(SettingsStyle::description(
        QStringLiteral(
            "When the agent uses the system_notify tool, notifications can appear in the desktop's "
            "notification area."),
        theme, system));
    // The order of these entries is a promise: switches() lists them as allow, sound, tray icon. A
    // new entry belongs at the end, or callers that go by index will reach the wrong switch. The
    // tray icon is the only one whose fallback is off.
    const struct {
        QString label;
        QString key;
        bool fallback;
    } switches[] = {
        {QStringLiteral("Allow system notifications"), SystemNotifyExecutor::kAllowKey, true},
        {QStringLiteral("Sound for notifications"), SystemNotifyExecutor::kSoundKey, true},
        {QStringLiteral("Show tray icon"), kShowMenuBarExtraKey, false},
    };
    // Each switch goes into the list and the card in the same pass, so the order on screen and the
    // order in switches() cannot drift apart.
    for (const auto& made : switches) {
        switches_.append(StoredSettingControls::booleanSwitch(made.label, defaults, made.key, made.fallback,
                                                              theme, system));
        system->content().addWidget(switches_.last(), 0, Qt::AlignLeft);
    }
    column->addWidget(system);

    auto* focus =
        new SettingsCard(QStringLiteral("Focus Filters"), QStringLiteral("moon.fill"), theme, 10, this);
    focus->content().addWidget(SettingsStyle::description(
        QStringLiteral("Integrates with the desktop's do-not-disturb mode. When it is on, Tolva can suppress "
                       "notifications and adjust behavior automatically."),
        theme, focus));
    auto* status = new RoundedPanel(theme, inputAt(0.5F), {}, 8, focus);
    auto* line = new QHBoxLayout(status);
    line->setContentsMargins(10, 8, 10, 8);
    line->setSpacing(10);
    line->addWidget(new SymbolView(
        focusModeActive ? QStringLiteral("moon.fill") : QStringLiteral("moon"), 16, theme,
        focusModeActive ? ColorToken(&ThemePalette::effectiveAccent) : SettingsStyle::explanation(), status));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    focusTitle_ = SettingsStyle::label(
        focusModeActive ? QStringLiteral("Focus Active") : QStringLiteral("No Focus Active"),
        Typography::bodySmallSemibold(), theme, SettingsStyle::primaryText(), status);
    texts->addWidget(focusTitle_);
    texts->addWidget(SettingsStyle::label(
        focusModeActive ? QStringLiteral("Notifications are suppressed per your Focus settings.")
                        : QStringLiteral("Tolva will send notifications normally."),
        Typography::captionSmall(), theme, SettingsStyle::explanation(), status));
    line->addLayout(texts);
    line->addStretch();
    QLabel* badge = SettingsStyle::label(QStringLiteral("Active"), Typography::micro(), theme,
                                         &ThemePalette::effectiveAccent, status);
    // HexArgb writes the colour as #AARRGGBB. A bare name() would drop the alpha and turn the
    // faint accent tint into a solid block behind text of the same accent colour.
    SettingsStyle::follow(*badge, theme, [badge, &theme] {
        badge->setStyleSheet(
            QStringLiteral("QLabel { background: %1; border-radius: 7px; padding: 1px 7px; }")
                .arg(SettingsStyle::resolve(SettingsStyle::accentAt(0.12F), theme).name(QColor::HexArgb)));
    });
    // The badge is built in both cases and merely hidden without a Focus mode, because
    // focusBadge() dereferences the pointer without a check.
    badge->setVisible(focusModeActive);
    focusBadge_ = badge;
    line->addWidget(badge);
    focus->content().addWidget(status);
    column->addWidget(focus);
}

// The list is made on the first call and lives as long as the process, so the returned reference
// stays valid. The combinations are written out by hand and not read from the actions that carry
// them, so a changed binding has to be changed here as well.
const QList<ShortcutsTab::Row>& ShortcutsTab::rows() {
    // NativeText gives the platform's own spelling: on Linux, Qt::CTRL | Qt::Key_Comma becomes
    // "Ctrl+,".
    const auto keys = [](QKeyCombination combination) {
        return QKeySequence(combination).toString(QKeySequence::NativeText);
    };
    static const QList<Row> made{
        {QStringLiteral("New Chat"), keys(Qt::CTRL | Qt::Key_N)},
        {QStringLiteral("Settings"), keys(Qt::CTRL | Qt::Key_Comma)},
        {QStringLiteral("Stop generation"), keys(Qt::CTRL | Qt::Key_Period)},
        {QStringLiteral("Focus message input"), keys(Qt::CTRL | Qt::Key_L)},
        {QStringLiteral("Toggle sidebar"), keys(Qt::CTRL | Qt::Key_Backslash)},
        {QStringLiteral("Export current as Markdown"), keys(Qt::CTRL | Qt::Key_E)},
    };
    return made;
}

ShortcutsTab::ShortcutsTab(ThemeManager& theme, QWidget* parent) : QWidget(parent) {
    QVBoxLayout* column = cardColumn(this);
    auto* card =
        new SettingsCard(QStringLiteral("Keyboard Shortcuts"), QStringLiteral("command"), theme, 10, this);
    card->content().addWidget(SettingsStyle::description(
        QStringLiteral("These shortcuts are available in the main window."), theme, card));
    for (const Row& shortcut : rows()) {
        auto* row = new QWidget(card);
        // All rows share this object name, so findChildren() with it returns the whole list, while
        // findChild() returns just one of them.
        row->setObjectName(QStringLiteral("ShortcutRow"));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->addWidget(SettingsStyle::label(shortcut.action, Typography::bodySmallMedium(), theme,
                                             SettingsStyle::primaryText(), row));
        // The stretch takes the spare width, which lines the key insets up at the right edge
        // however long the action's name is.
        line->addStretch();
        auto* inset = new RoundedPanel(theme, &ThemePalette::bgInput, {}, 5, row);
        auto* insetLine = new QHBoxLayout(inset);
        insetLine->setContentsMargins(8, 3, 8, 3);
        insetLine->addWidget(SettingsStyle::label(shortcut.keys, Typography::codeSmall(), theme,
                                                  SettingsStyle::secondaryText(), inset));
        line->addWidget(inset);
        card->content().addWidget(row);
    }
    column->addWidget(card);
}

UpdatesTab::UpdatesTab(ThemeManager& theme, QWidget* parent) : QWidget(parent) {
    QVBoxLayout* column = cardColumn(this);
    auto* card = new SettingsCard(QStringLiteral("Updates"), QStringLiteral("arrow.down.circle.fill"), theme,
                                  10, this);
    card->content().addWidget(SettingsStyle::description(
        QStringLiteral("Checking for new versions is not available here."), theme, card));
    QPushButton* check = SettingsStyle::prominentButton(QStringLiteral("Check for updates"),
                                                        Typography::bodySmallMedium(), theme, card);
    // Faded like the label, as every prominent button that cannot be pressed.
    QIcon symbol(IconMap::tinted(QStringLiteral("arrow.down.circle"), 13, Qt::white));
    // Without a pixmap for the disabled mode, the style would derive a greyed one from the normal
    // image. Alpha 128 of 255 is white at about half strength. White is fixed here, so this icon
    // needs no theme callback.
    symbol.addPixmap(IconMap::tinted(QStringLiteral("arrow.down.circle"), 13, QColor(255, 255, 255, 128)),
                     QIcon::Disabled);
    check->setIcon(symbol);
    // Nothing is connected to this button's clicked signal. Enabling it would need a handler too,
    // and a new tooltip and note.
    check->setEnabled(false);
    check->setToolTip(QStringLiteral("Not available here: Tolva is updated by your package manager."));
    check_ = check;
    card->content().addWidget(check, 0, Qt::AlignLeft);
    note_ =
        SettingsStyle::finePrint(QStringLiteral("Tolva is updated by your package manager."), theme, card);
    card->content().addWidget(note_);
    column->addWidget(card);
}

DataTab::DataTab(ConversationFileActions actions, ThemeManager& theme, QWidget* parent) : QWidget(parent) {
    QVBoxLayout* column = cardColumn(this);
    auto* card = new SettingsCard(QStringLiteral("Export & Import"), QStringLiteral("square.and.arrow.up"),
                                  theme, 10, this);
    // The card joins the column before the check below, so the tab shows it even when it ends up
    // holding only the explanation.
    column->addWidget(card);
    QVBoxLayout& content = card->content();
    // All or nothing: with a single callback empty, no button is made and all three accessors
    // return null, so callers must test them. It also means the connections below never hold an
    // empty std::function, which would throw std::bad_function_call when clicked.
    if (!actions.exportJSON || !actions.exportMarkdown || !actions.importJSON) {
        content.addWidget(SettingsStyle::description(kUnavailableText, theme, card));
        return;
    }
    content.addWidget(SettingsStyle::label(QStringLiteral("Export conversations"),
                                           Typography::captionSmallSemibold(), theme,
                                           SettingsStyle::secondaryText(), card));
    auto* exports = new QHBoxLayout;
    exportJSON_ = borderedButton(QStringLiteral("doc.text"), QStringLiteral("Export JSON…"), theme, card);
    exportMarkdown_ =
        borderedButton(QStringLiteral("doc.plaintext"), QStringLiteral("Export Markdown…"), theme, card);
    exports->addWidget(exportJSON_);
    exports->addWidget(exportMarkdown_);
    exports->addStretch();
    content.addLayout(exports);
    content.addWidget(SettingsStyle::label(QStringLiteral("Import conversations from a JSON file."),
                                           Typography::captionSmallSemibold(), theme,
                                           SettingsStyle::secondaryText(), card));
    import_ = borderedButton(QStringLiteral("square.and.arrow.down"), QStringLiteral("Import…"), theme, card);
    content.addWidget(import_, 0, Qt::AlignLeft);
    // Each connection keeps its own copy of the callback, so `actions` may go away with the
    // constructor. With `this` as context the connections end when the tab is destroyed.
    connect(exportJSON_, &QAbstractButton::clicked, this, actions.exportJSON);
    connect(exportMarkdown_, &QAbstractButton::clicked, this, actions.exportMarkdown);
    connect(import_, &QAbstractButton::clicked, this, actions.importJSON);
}

QString AboutTab::versionText() {
    return QStringLiteral("Version ") + AppVersion::shown();
}

// Two parts are optional: websiteLink() is null without a usable address and restartButton() is
// null without an action. The version label always exists, which version() relies on.
AboutTab::AboutTab(const QUrl& website, std::function<void()> restartOnboarding, ThemeManager& theme,
                   QWidget* parent)
    : QWidget(parent) {
    QVBoxLayout* column = cardColumn(this);
    auto* card = new SettingsCard(theme, 12, this);
    column->addWidget(card);
    QVBoxLayout& content = card->content();

    auto* identity = new QHBoxLayout;
    identity->addWidget(new FrownyFaceLogo(theme, 36, LogoOptions{}, card));
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    names->addWidget(SettingsStyle::label(QStringLiteral("Tolva"), Typography::sidebarTitle(), theme,
                                          SettingsStyle::primaryText(), card));
    names->addWidget(
        SettingsStyle::label(QStringLiteral("AI coding agent with file system, shell, and system control"),
                             Typography::caption(), theme, SettingsStyle::explanation(), card));
    identity->addLayout(names);
    identity->addStretch();
    content.addLayout(identity);

    auto* versionRow = new QHBoxLayout;
    version_ = SettingsStyle::label(versionText(), Typography::codeSmall(), theme,
                                    SettingsStyle::explanation(), card);
    // Lets the user select the version with the mouse and copy it, for instance into a problem
    // report.
    version_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    versionRow->addWidget(version_);
    // isValid() alone is not enough, because QUrl also accepts an address without a scheme:
    // "docs/index.html" is valid but relative, and a browser could not be chosen for it. An empty
    // QUrl already fails the first test.
    if (website.isValid() && !website.isRelative()) {
        QPushButton* link =
            symbolButton(QStringLiteral("arrow.up.right.square"), QStringLiteral("GitHub"),
                         Typography::captionSmallMedium(), theme, &ThemePalette::effectiveAccent, card);
        link->setToolTip(website.toString());
        // `website` is a reference to the caller's object, so the handler takes a copy; the click
        // may come long after that object is gone.
        connect(link, &QAbstractButton::clicked, this, [website] { QDesktopServices::openUrl(website); });
        link_ = link;
        versionRow->addWidget(link);
    }
    versionRow->addStretch();
    content.addLayout(versionRow);

    if (restartOnboarding) {
        QPushButton* restart =
            symbolButton(QStringLiteral("arrow.counterclockwise"), QStringLiteral("Restart onboarding"),
                         Typography::bodySmallSemibold(), theme, &ThemePalette::effectiveAccent, card);
        // This comes on top of the icon callback symbolButton() has registered for the same
        // button. setStyleSheet() replaces the widget's whole sheet, so border, padding and text
        // colour must be stated again along with the background.
        SettingsStyle::follow(*restart, theme, [restart, &theme] {
            restart->setStyleSheet(
                QStringLiteral(
                    "QPushButton { border: none; border-radius: 8px; padding: 6px 12px; color: %1; "
                    "background: %2; }")
                    .arg(
                        SettingsStyle::resolve(&ThemePalette::effectiveAccent, theme).name(QColor::HexArgb),
                        SettingsStyle::resolve(SettingsStyle::accentAt(0.12F), theme).name(QColor::HexArgb)));
        });
        // The callback is moved from here, so nothing below may test or call it; the check that it
        // is not empty has to come first.
        connect(restart, &QAbstractButton::clicked, this, std::move(restartOnboarding));
        restart_ = restart;
        content.addWidget(restart, 0, Qt::AlignLeft);
    }
}

} // namespace tolva

#include "moc_general_tabs.cpp"
