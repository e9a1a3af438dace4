#pragma once

#include "os/user_defaults.h"
#include "ui/kit/theme_manager.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <optional>

class QAbstractButton;
class QLabel;

namespace tolva {

class ToggleSwitch;

// The Notifications tab: the switches the system_notify tool and the tray icon
// obey, and whether a Focus mode is on (read when the tab is built). GUI thread
// only.
class NotificationsTab final : public QWidget {
    Q_OBJECT

public:
    NotificationsTab(UserDefaults& defaults, bool focusModeActive, ThemeManager& theme,
                     QWidget* parent = nullptr);

    // In the order shown: allow, sound, tray icon.
    const QList<ToggleSwitch*>& switches() const { return switches_; }
    QLabel& focusTitle() const { return *focusTitle_; }
    // Shown only while a Focus mode is on.
    QWidget& focusBadge() const { return *focusBadge_; }

private:
    QList<ToggleSwitch*> switches_;
    QLabel* focusTitle_ = nullptr;
    QWidget* focusBadge_ = nullptr;
};

// The Shortcuts tab: the main window's keyboard shortcuts, text only.
class ShortcutsTab final : public QWidget {
    Q_OBJECT

public:
    struct Row {
        QString action;
        // In this desktop's names: "Ctrl+N".
        QString keys;
    };

    explicit ShortcutsTab(ThemeManager& theme, QWidget* parent = nullptr);

    static const QList<Row>& rows();
};

// The Updates tab. The package manager updates the program, so the check
// button stays disabled and says so, and there is no launch-time check to
// switch on.
class UpdatesTab final : public QWidget {
    Q_OBJECT

public:
    explicit UpdatesTab(ThemeManager& theme, QWidget* parent = nullptr);

    QAbstractButton& checkButton() const { return *check_; }
    QLabel& packageManagerNote() const { return *note_; }

private:
    QAbstractButton* check_ = nullptr;
    QLabel* note_ = nullptr;
};

// What the Data tab's buttons do; a tab missing any of them offers none.
struct ConversationFileActions {
    std::function<void()> exportJSON;
    std::function<void()> exportMarkdown;
    std::function<void()> importJSON;
};

// The Data tab: export every conversation as JSON or Markdown, import a JSON
// file. The actions report their own outcome; the tab shows none.
class DataTab final : public QWidget {
    Q_OBJECT

public:
    inline static const QString kUnavailableText =
        QStringLiteral("Export and import are available when opened from the main window.");

    DataTab(ConversationFileActions actions, ThemeManager& theme, QWidget* parent = nullptr);

    // None when the actions are not all given.
    QAbstractButton* exportJSONButton() const { return exportJSON_; }
    QAbstractButton* exportMarkdownButton() const { return exportMarkdown_; }
    QAbstractButton* importButton() const { return import_; }

private:
    QAbstractButton* exportJSON_ = nullptr;
    QAbstractButton* exportMarkdown_ = nullptr;
    QAbstractButton* import_ = nullptr;
};

// The About tab: the mascot, name and tagline, the version, the web site's link
// (left out without a valid address) and Restart onboarding (left out without
// its action).
class AboutTab final : public QWidget {
    Q_OBJECT

public:
    AboutTab(const QUrl& website, std::function<void()> restartOnboarding, ThemeManager& theme,
             QWidget* parent = nullptr);

    // "Version " and the application's version (AppVersion::shown()).
    static QString versionText();

    QLabel& version() const { return *version_; }
    QAbstractButton* websiteLink() const { return link_; }
    QAbstractButton* restartButton() const { return restart_; }

private:
    QLabel* version_ = nullptr;
    QAbstractButton* link_ = nullptr;
    QAbstractButton* restart_ = nullptr;
};

} // namespace tolva
