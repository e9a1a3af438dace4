#pragma once

#include "providers/ai_provider.h"

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace tolva {

class AIModelRegistry;
class ChatViewModel;
class ThemeManager;
class ToggleSwitch;
class UserDefaults;

// The machine's processor and memory as the dashboard shows them.
struct MachineHardware {
    inline static const QString kUnknownProcessor = QStringLiteral("Unknown processor");

    QString processor;
    qint64 memoryBytes = 0;

    // Read below `root` (the file system's root but in tests): the first "model
    // name" of proc/cpuinfo, and the online blocks of sys/devices/system/memory,
    // or the physical pages the system reports when those are not there.
    static MachineHardware read(const QString& root = QStringLiteral("/"));
};

// The settings window's privacy page: where chat requests go (local only for
// the local server at a loopback address), the privacy badge switch, the
// machine's hardware and local models, and a privacy manifest of the chat's
// project saved where the user chooses.
class PrivacyDashboardView final : public QWidget {
    Q_OBJECT
public:
    inline static const QString kShowPrivacyBadgeKey = QStringLiteral("ShowPrivacyBadge");
    // The file chosen for the manifest, none when cancelled.
    using SaveChooser = std::function<std::optional<QString>(QWidget* parent, const QString& proposedName)>;

    PrivacyDashboardView(ChatViewModel& viewModel, AIModelRegistry& registry, UserDefaults& defaults,
                         ThemeManager& theme, SaveChooser chooseSaveFile = {},
                         MachineHardware hardware = MachineHardware::read(), QWidget* parent = nullptr);

    bool showsLocal() const { return local_; }
    QString heroSubtitle() const;
    QString badgeText() const;
    QString cloudRowLabel() const;
    QString cloudRowDetail() const;
    // The tags on the active row: "local" or "cloud".
    QString activeRow() const;
    QString processorText() const;
    QString memoryText() const;
    QString localModelsText() const;
    bool hintShown() const;
    ToggleSwitch& badgeToggle() const { return *badgeToggle_; }
    QPushButton& generateButton() const { return *generate_; }

    // Analyses the project on a worker and, unless that fails, offers to save
    // the manifest; the outcome is only logged.
    void generatePrivacyManifest();

Q_SIGNALS:
    // A generation ended: saved, cancelled or failed.
    void generationFinished();

private:
    void follow();
    QWidget* card(QWidget* content);

    ChatViewModel& viewModel_;
    AIModelRegistry& registry_;
    UserDefaults& defaults_;
    ThemeManager& theme_;
    SaveChooser chooseSaveFile_;
    MachineHardware hardware_;
    bool local_ = false;
    QLabel* subtitle_ = nullptr;
    QLabel* badge_ = nullptr;
    QWidget* localRow_ = nullptr;
    QWidget* cloudRow_ = nullptr;
    QLabel* cloudLabel_ = nullptr;
    QLabel* cloudDetail_ = nullptr;
    QLabel* processor_ = nullptr;
    QLabel* memory_ = nullptr;
    QLabel* models_ = nullptr;
    QWidget* hint_ = nullptr;
    ToggleSwitch* badgeToggle_ = nullptr;
    QPushButton* generate_ = nullptr;
};

} // namespace tolva
