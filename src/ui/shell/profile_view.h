#pragma once

#include "core/developer_profile.h"
#include "os/clock.h"
#include "ui/kit/theme_manager.h"
#include "ui/settings/soul_editor.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedLayout;

namespace tolva {

class ChatViewModel;
class SegmentedControl;
class SoulSettingsView;

// What the profile sheet shows, read from the chat each time it is built.
struct ProfileSheetValues {
    QString modelName;
    QString workingDirectory;
    std::optional<QString> appliedPresetName;
    qsizetype totalConversations = 0;
    qsizetype totalMessages = 0;

    static ProfileSheetValues of(const ChatViewModel& viewModel);
    bool operator==(const ProfileSheetValues&) const = default;
};

// The profile sheet: "You" edits ~/.tolva/profile.json, which goes into the next
// system prompt, and shows the chat's usage; "Your Agent" is the soul editor for
// the chat's folder, made afresh each time the tab is chosen. The file is read
// each time the sheet is made and written only by Save Profile, which shows
// "Saved" for 2 s (or "Save failed" until the next save).
class ProfileView final : public QWidget {
    Q_OBJECT

public:
    enum class Tab { you, yourAgent };

    static constexpr Clock::Duration kSavedMarkDuration{2000};
    inline static const QString kSavedText = QStringLiteral("Saved");
    inline static const QString kSaveFailedText = QStringLiteral("Save failed");

    ProfileView(ProfileSheetValues values, ThemeManager& theme, Clock& clock,
                QString profilePath = DeveloperProfile::defaultPath(), SoulFileChooser chooseSoulFile = {},
                QWidget* parent = nullptr);
    ~ProfileView() override;

    const ProfileSheetValues& values() const { return values_; }
    // What the form holds now.
    DeveloperProfile profile() const;
    Tab selectedTab() const { return tab_; }
    void selectTab(Tab tab);
    void saveProfile();

    SegmentedControl& tabBar() const { return *tabBar_; }
    QLineEdit& nameField() const { return *name_; }
    QLineEdit& roleField() const { return *role_; }
    QLineEdit& stackField() const { return *stack_; }
    QPlainTextEdit& codingStyleEditor() const { return *codingStyle_; }
    QPlainTextEdit& conventionsEditor() const { return *conventions_; }
    QPushButton& saveButton() const { return *save_; }
    QPushButton& doneButton() const { return *done_; }
    QPushButton& openSettingsButton() const { return *openSettings_; }
    // Shown while the last save's mark is up.
    QWidget& savedMark() const { return *mark_; }
    QLabel& savedMarkText() const { return *markText_; }
    QLabel& detailValue(const QString& label) const;
    bool hasDetail(const QString& label) const;
    QLabel& conversationsFigure() const { return *conversations_; }
    QLabel& messagesFigure() const { return *messages_; }
    // While "Your Agent" is shown.
    SoulSettingsView* soulEditor() const { return soul_; }

Q_SIGNALS:
    void openSettingsRequested();
    void closeRequested();

private:
    QWidget* buildYouTab();
    void showProfile(const DeveloperProfile& profile);

    ProfileSheetValues values_;
    ThemeManager& theme_;
    Clock& clock_;
    QString profilePath_;
    SoulFileChooser chooseSoulFile_;
    Tab tab_ = Tab::you;
    SegmentedControl* tabBar_;
    QStackedLayout* pages_;
    QWidget* agentPage_;
    QPointer<SoulSettingsView> soul_;
    QLineEdit* name_;
    QLineEdit* role_;
    QLineEdit* stack_;
    QPlainTextEdit* codingStyle_;
    QPlainTextEdit* conventions_;
    QPushButton* save_;
    QPushButton* done_;
    QPushButton* openSettings_;
    QWidget* mark_;
    QWidget* savedIcon_;
    QWidget* failedIcon_;
    QLabel* markText_;
    QLabel* conversations_;
    QLabel* messages_;
    QWidget* details_;
    // One per press: each hides the mark 2 s after its own press. Owned here, so
    // none fires once the sheet is gone.
    std::vector<std::unique_ptr<ClockTimer>> hideTimers_;
};

} // namespace tolva
