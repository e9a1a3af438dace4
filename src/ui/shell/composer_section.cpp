/*
 * Lays out the widgets around sending a message in one column and connects them all to a single
 * SendGate. Sending, stopping and mode cycling in the composer, and the answers given on the mode
 * card and the spec bar, call the gate. What is shown travels the other way: the window state
 * signals that a card, bar or toast is wanted, and this section reveals it. The view model's agent
 * mode is copied into the mode card whenever it changes and again just before the card opens.
 */
#include "ui/shell/composer_section.h"

#include "engine/chat_commands.h"
#include "ui/chat/agent_mode_context_bar.h"
#include "ui/chat/chat_input_view.h"
#include "ui/chat/composer_view_model_binding.h"
#include "ui/chat/mode_select_card.h"
#include "ui/chat/proposed_project_bar.h"
#include "ui/chat/send_gate.h"
#include "ui/kit/reveal_animator.h"
#include "ui/shell/main_window_ui_state.h"

#include <QVBoxLayout>

namespace tolva {

ComposerSection::ComposerSection(ComposerSectionDependencies dependencies, QWidget* parent)
    : QWidget(parent), viewModel_(dependencies.viewModel) {
    setObjectName(QStringLiteral("ComposerSection"));
    MainWindowUIState& state = dependencies.state;
    // Made first: the undo bar takes the gate by reference, and the composer's callbacks and the
    // card and bar connections below all go through it.
    gate_ = new SendGate(viewModel_, state, this);
    undoBar_ = new UndoSendBar(viewModel_, *gate_, dependencies.theme, this);
    modeToast_ = new ModeToast(dependencies.theme, this);
    modeCard_ = new ModeSelectCard(dependencies.theme, viewModel_.agentMode(), this);
    specBar_ = new SpecContextBar(dependencies.theme, this);
    proposedProject_ = new ProposedProjectBar(viewModel_, dependencies.theme, this);
    composer_ = new ChatInputView(
        ChatInputView::Dependencies{
            .themeManager = dependencies.theme,
            .defaults = dependencies.defaults,
            .clock = dependencies.clock,
            .sources = std::move(dependencies.attachmentSources),
            .haptics = dependencies.haptics,
            .minHeight = kComposerMinHeight,
            .maxHeight = kComposerMaxHeight,
        },
        ChatInputView::Actions{
            .onSend = [this] { gate_->gatedSend(); },
            .onStop = [this] { gate_->stop(); },
            .onShiftTab = [this] { gate_->cycleAgentMode(); },
            .onFileAttached = {},
        },
        this);
    bindComposer(*composer_, viewModel_);
    // The card's hint names the key that sends, which is the key that confirms.
    UserDefaults& defaults = dependencies.defaults;
    // The lambda outlives the constructor as a copy inside the connection below. Its reference is
    // to the settings object itself, not to the dependencies struct, so the settings must live as
    // long as this section. A setting that was never stored counts as false.
    const auto followSendKey = [this, &defaults] {
        modeCard_->setReturnToSend(defaults.boolean(ChatInputView::kReturnToSendKey).value_or(false));
    };
    followSendKey();
    // The signal reports every key that changes, so other keys are filtered out here.
    connect(&defaults, &UserDefaults::valueChanged, this, [followSendKey](const QString& key) {
        if (key == ChatInputView::kReturnToSendKey) {
            followSendKey();
        }
    });

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    // The order of this list is the order on screen, from top to bottom.
    for (QWidget* part : std::initializer_list<QWidget*>{undoBar_, modeToast_, modeCard_, specBar_,
                                                         proposedProject_, composer_}) {
        stack->addWidget(part);
    }

    connect(modeCard_, &ModeSelectCard::picked, gate_, &SendGate::confirmMode);
    connect(modeCard_, &ModeSelectCard::cancelled, gate_, &SendGate::cancelModeCard);
    connect(specBar_, &SpecContextBar::continued, gate_, &SendGate::continueWithSpecContext);
    connect(specBar_, &SpecContextBar::skipped, gate_, &SendGate::skipSpecContext);
    connect(specBar_, &SpecContextBar::cancelled, gate_, &SendGate::cancelSpecContext);
    connect(&viewModel_, &ChatCommands::agentModeChanged, modeCard_,
            [this] { modeCard_->setCurrentMode(viewModel_.agentMode()); });
    connect(&state, &MainWindowUIState::showModeSelectModalChanged, this, &ComposerSection::showModeCard);
    connect(&state, &MainWindowUIState::showSpecQuestionsModalChanged, this, &ComposerSection::showSpecBar);
    connect(&state, &MainWindowUIState::modeToastTextChanged, modeToast_,
            [this, &state] { modeToast_->setText(state.modeToastText()); });
    // The connections above report later changes only, so the current text and visibility are read
    // once by hand. Visibility is set directly, before the animators exist, so a card or bar
    // already asked for does not go through setShown().
    modeToast_->setText(state.modeToastText());
    modeCard_->setVisible(state.showModeSelectModal());
    specBar_->setVisible(state.showSpecQuestionsModal());
    // Both come in over a quarter second and leave in a fifth, their room
    // opening and closing with them.
    const RevealAnimator::Style opens{.grow = true, .moveFromTop = false, .scaleAnchor = std::nullopt};
    modeCardMotion_ = new RevealAnimator(*modeCard_, Transition::Curve::easeInOut, kCardShowDuration,
                                         kCardHideDuration, opens);
    specBarMotion_ = new RevealAnimator(*specBar_, Transition::Curve::easeInOut, kCardShowDuration,
                                        kCardHideDuration, opens);
}

ComposerSection::~ComposerSection() = default;

// The mode is refreshed before the reveal starts, so the card opens on the mode in force. Hiding
// leaves the card's mode as it was.
void ComposerSection::showModeCard(bool shown) {
    if (shown) {
        modeCard_->setCurrentMode(viewModel_.agentMode());
    }
    modeCardMotion_->setShown(shown);
}

// Tests isHidden() rather than isVisible(): a bar that was not hidden itself but sits in a window
// not yet shown does not count as hidden. A repeated request while the bar is open therefore keeps
// what has been entered, and the reset comes before the reveal.
void ComposerSection::showSpecBar(bool shown) {
    // The context is asked afresh for every message.
    if (shown && specBar_->isHidden()) {
        specBar_->reset();
    }
    specBarMotion_->setShown(shown);
}

} // namespace tolva

#include "moc_composer_section.cpp"
