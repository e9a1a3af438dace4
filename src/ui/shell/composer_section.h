#pragma once

#include "os/clock.h"
#include "os/user_defaults.h"
#include "ui/chat/attachment_sources.h"

#include <QWidget>

namespace tolva {

class ChatInputView;
class ChatCommands;
class HapticHelper;
class MainWindowUIState;
class ModeSelectCard;
class ModeToast;
class ProposedProjectBar;
class RevealAnimator;
class SendGate;
class SpecContextBar;
class ThemeManager;
class UndoSendBar;

struct ComposerSectionDependencies {
    ChatCommands& viewModel;
    ThemeManager& theme;
    MainWindowUIState& state;
    // "ReturnToSend" and "HasSentFirstMessage", which the composer reads and writes.
    UserDefaults& defaults = UserDefaults::standard();
    Clock& clock = Clock::system();
    AttachmentSources attachmentSources = AttachmentSources::desktop();
    const HapticHelper* haptics = nullptr; // none: HapticHelper::shared()
};

// The bottom block of the chat column, top to bottom: the undo-send bar, the
// mode toast, the mode card, the spec-context bar, the project an outside
// request proposed, and the composer. Every send
// goes through the send gate, which decides whether the card or the bar comes
// first; the card and the bar are shown while the window state asks for them.
class ComposerSection final : public QWidget {
    Q_OBJECT

public:
    static constexpr double kComposerMinHeight = 28;
    static constexpr double kComposerMaxHeight = 48;
    static constexpr std::chrono::milliseconds kCardShowDuration{250};
    static constexpr std::chrono::milliseconds kCardHideDuration{200};

    explicit ComposerSection(ComposerSectionDependencies dependencies, QWidget* parent = nullptr);
    ~ComposerSection() override;

    SendGate& gate() const { return *gate_; }
    ChatInputView& composer() const { return *composer_; }
    UndoSendBar& undoSendBar() const { return *undoBar_; }
    ModeToast& modeToast() const { return *modeToast_; }
    ModeSelectCard& modeCard() const { return *modeCard_; }
    SpecContextBar& specBar() const { return *specBar_; }
    ProposedProjectBar& proposedProjectBar() const { return *proposedProject_; }
    RevealAnimator& modeCardMotion() const { return *modeCardMotion_; }

private:
    void showModeCard(bool shown);
    void showSpecBar(bool shown);

    ChatCommands& viewModel_;
    SendGate* gate_;
    UndoSendBar* undoBar_;
    ModeToast* modeToast_;
    ModeSelectCard* modeCard_;
    SpecContextBar* specBar_;
    ProposedProjectBar* proposedProject_;
    ChatInputView* composer_;
    RevealAnimator* modeCardMotion_ = nullptr;
    RevealAnimator* specBarMotion_ = nullptr;
};

} // namespace tolva
