/*
 * Builds the main window's menu bar and ties each working item to what it triggers. Layout and
 * view items post a named notification on the event bus, while Quit, the welcome window, the help
 * page and the update check call what the inputs supply. Shortcut texts are written once with
 * symbols and pass through keyText(), both for the items and for the list of shortcuts under Help.
 * The bus, window opener and update service are held by reference in the handlers, so they must
 * outlive the menus.
 */
#include "ui/shell/menu_commands.h"

#include "ui/shell/app_notification.h"
#include "ui/shell/event_bus.h"
#include "ui/shell/software_update_service.h"
#include "ui/shell/window_opener.h"

#include <QAction>
#include <QDesktopServices>
#include <QMenu>
#include <QMenuBar>

#ifndef TOLVA_HELP_URL
#define TOLVA_HELP_URL ""
#endif

namespace tolva {

QUrl MenuCommandsInputs::defaultHelpUrl() {
    // QStringLiteral works at compile time, so TOLVA_HELP_URL has to expand to a string literal.
    return QUrl(QStringLiteral(TOLVA_HELP_URL));
}

namespace MenuCommands {

namespace {

struct Command {
    const char16_t* title;
    // As the other desktops write it; empty for none.
    const char16_t* key;
    // Points at a name that addPosting() copies, since the Command itself is a temporary that is
    // gone before the item is triggered.
    const QString* notification;
};

// The key shown in the item's shortcut column without binding it.
QString shownKey(const QString& title, const char16_t* key) {
    // QMenu draws the text after a tab in the shortcut column. "New Chat" with "⌘N" becomes "New
    // Chat", a tab and "Ctrl+N", and Qt treats it as plain text, not as a key binding. With no key
    // the tab is left out too.
    const QString text = keyText(QString::fromUtf16(key));
    return text.isEmpty() ? title : title + u'\t' + text;
}

void addPosting(QMenu& menu, EventBus& bus, const Command& command) {
    QAction* action = menu.addAction(shownKey(QString::fromUtf16(command.title), command.key));
    const QString name = *command.notification;
    // The menu is the context object, so the connection ends with it.
    QObject::connect(action, &QAction::triggered, &menu, [&bus, name] { bus.post(name); });
}

} // namespace

QString keyText(const QString& symbols) {
    static const std::pair<QChar, QString> names[] = {
        {QChar(0x2318), QStringLiteral("Ctrl+")},  {QChar(0x2325), QStringLiteral("Alt+")},
        {QChar(0x21E7), QStringLiteral("Shift+")}, {QChar(0x2303), QStringLiteral("Meta+")},
        {QChar(0x21E5), QStringLiteral("Tab")},
    };
    QString text;
    for (const QChar c : symbols) {
        const auto* name = std::ranges::find(names, c, &std::pair<QChar, QString>::first);
        // A character outside the table is copied unchanged, so whole sentences can be passed in:
        // "New Chat — ⌘N" gives "New Chat — Ctrl+N", and "⌘⌥A" gives "Ctrl+Alt+A".
        text += name == std::end(names) ? QString(c) : name->second;
    }
    return text;
}

QStringList keyboardShortcutRows() {
    static const char16_t* const rows[] = {
        u"New Chat — ⌘N",          u"Settings — ⌘,",        u"Stop Generation — ⌘.",      u"Focus Input — ⌘L",
        u"Cycle Agent Mode — ⇧⇥",  u"Toggle Sidebar — ⌘\\", u"Toggle Activity Bar — ⌘⌥A", u"Zen Mode — ⌘⇧Z",
        u"Customize Layout — ⌘⇧L", u"Export Markdown — ⌘E", u"Exit Zen Mode — Escape",
    };
    QStringList texts;
    for (const char16_t* row : rows) {
        texts.append(keyText(QString::fromUtf16(row)));
    }
    return texts;
}

// The inputs struct is a local copy that ends with this call. The handlers therefore copy the
// functions and the URL out of it, and bind their references to the objects the struct refers to,
// not to the struct.
void install(QMenuBar& menuBar, MenuCommandsInputs inputs) {
    EventBus& bus = inputs.bus;

    QMenu* file = menuBar.addMenu(QStringLiteral("&File"));
    addPosting(*file, bus, {u"New Chat", u"⌘N", &AppNotification::kNewChat});
    file->addSeparator();
    QAction* quit = file->addAction(QStringLiteral("Quit"));
    // Calling an empty std::function throws, so without a quit function the item does nothing.
    QObject::connect(quit, &QAction::triggered, file, [quit = inputs.quit] {
        if (quit) {
            quit();
        }
    });

    QMenu* view = menuBar.addMenu(QStringLiteral("&View"));
    // Built by hand and not through addPosting(), because this key is really bound and not just
    // shown.
    QAction* navigator = view->addAction(QStringLiteral("Toggle Navigator"));
    navigator->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_0));
    QObject::connect(navigator, &QAction::triggered, view,
                     [&bus] { bus.post(AppNotification::kToggleNavigator); });
    addPosting(*view, bus, {u"Toggle Sidebar", u"⌘\\", &AppNotification::kToggleSidebar});
    addPosting(*view, bus, {u"Toggle Activity Bar", u"⌘⌥A", &AppNotification::kToggleActivityBar});
    addPosting(*view, bus, {u"Toggle Status Bar", u"", &AppNotification::kToggleStatusBar});
    view->addSeparator();
    addPosting(*view, bus, {u"Toggle Zen Mode", u"⌘⇧Z", &AppNotification::kToggleZenMode});
    view->addSeparator();
    addPosting(*view, bus, {u"Customize Layout...", u"⌘⇧L", &AppNotification::kShowLayoutCustomizer});
    addPosting(*view, bus, {u"Reset Layout to Defaults", u"", &AppNotification::kResetLayout});

    QMenu* window = menuBar.addMenu(QStringLiteral("&Window"));
    QAction* welcome = window->addAction(QStringLiteral("Welcome to Tolva"));
    // X11 reports the key as Ctrl+Shift+! on most layouts; Qt matches it to the
    // digit, so this one binding serves both.
    welcome->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_1));
    QObject::connect(welcome, &QAction::triggered, window,
                     [&windows = inputs.windows] { windows.openWindow(WindowOpener::kWelcomeWindow); });

    QMenu* help = menuBar.addMenu(QStringLiteral("&Help"));
    addPosting(*help, bus, {u"What's New", u"", &AppNotification::kWhatsNew});
    help->addSeparator();
    QMenu* shortcuts = help->addMenu(QStringLiteral("Keyboard Shortcuts"));
    for (const QString& row : keyboardShortcutRows()) {
        // Information only: shown, never triggered.
        QAction* line = shortcuts->addAction(row);
        line->setEnabled(false);
    }
    help->addSeparator();
    QAction* page = help->addAction(QStringLiteral("Tolva Help"));
    page->setEnabled(inputs.helpUrl.isValid() && !inputs.helpUrl.isEmpty());
    QObject::connect(page, &QAction::triggered, help, [url = inputs.helpUrl, open = inputs.openUrl] {
        // Repeats the test that set the enabled state above, so the handler does not depend on the
        // item staying disabled.
        if (!url.isValid() || url.isEmpty()) {
            return;
        }
        // A supplied opener takes the place of the desktop's browser, which is the fallback when
        // none was given.
        if (open) {
            open(url);
        } else {
            QDesktopServices::openUrl(url);
        }
    });
    help->addSeparator();
    QAction* updates = help->addAction(QStringLiteral("Check for Updates…"));
    updates->setEnabled(inputs.updates.canCheckForUpdates());
    QObject::connect(updates, &QAction::triggered, help,
                     [&service = inputs.updates] { service.checkForUpdates(); });
}

} // namespace MenuCommands

} // namespace tolva

// Batched with other sources, the fallback must not reach the files after this one.
#undef TOLVA_HELP_URL
