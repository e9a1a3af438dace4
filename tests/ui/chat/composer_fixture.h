/*
 * Gives composer tests a shown view whose surroundings they control. make() wires the view to the
 * fixture's settings, theme, clock and scripted dictation, and the test then steers it by changing
 * those members or moving the clock. Callbacks from the view end up in the counters and lists at
 * the bottom. The view and its callbacks reach into the fixture, so a view must be gone before the
 * fixture is.
 */
#pragma once

// A composer over its own settings file and a manual clock, with actions that
// count their calls and attachment sources the test scripts.

#include "os/clock.h"
#include "os/user_defaults.h"
#include "ui/chat/chat_input_view.h"
#include "ui/chat/input_text_view.h"
#include "ui/chat/native_text_input_container.h"
#include "ui/chat/voice_input_service.h"
#include "ui/kit/theme_manager.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace tolva::test {

// Dictation as the test drives it.
class ScriptedVoiceInputService final : public VoiceInputService {
public:
    bool isAvailable() const override { return true; }
    bool isRecording() const override { return recording; }
    QString transcribedText() const override { return text; }
    // Only counts the press. Recording does not begin until the test calls setRecording, so the
    // request and its outcome can be checked apart.
    void toggleRecording() override { ++toggles; }
    std::optional<QString> errorMessage() const override { return error; }

    // The value is stored before the signal goes out, so a slot that asks the service back sees
    // the new state. The signal is sent even when nothing changed.
    void setRecording(bool value) {
        recording = value;
        Q_EMIT isRecordingChanged(value);
    }
    void setTranscription(const QString& value) {
        text = value;
        Q_EMIT transcribedTextChanged(value);
    }

    // This signal carries no value, so a listener has to read errorMessage(), which must already
    // be up to date.
    void setError(std::optional<QString> value) {
        error = std::move(value);
        Q_EMIT errorMessageChanged();
    }

    bool recording = false;
    QString text;
    std::optional<QString> error;
    int toggles = 0;
};

class ComposerFixture : public ::testing::Test {
protected:
    // The default bounds of 28 and 48 are the ones the height test expects.
    std::unique_ptr<ChatInputView> make(ChatInputView::Actions actions, double minHeight = 28,
                                        double maxHeight = 48) {
        auto view = std::make_unique<ChatInputView>(ChatInputView::Dependencies{.themeManager = theme,
                                                                                .defaults = defaults,
                                                                                .clock = clock,
                                                                                .voiceService = &voice,
                                                                                .sources = sources,
                                                                                .minHeight = minHeight,
                                                                                .maxHeight = maxHeight},
                                                    std::move(actions));
        view->resize(500, 160);
        view->show();
        // Handles the events queued by showing the view, so tests start from a window that is
        // already laid out.
        QCoreApplication::processEvents();
        return view;
    }
    // Actions that count; Shift-Tab included unless `withShiftTab` is false.
    ChatInputView::Actions countingActions(bool withShiftTab = true) {
        // The lambdas capture the fixture, so each view made in a test adds to the same counters.
        ChatInputView::Actions actions{
            .onSend = [this] { ++sends; },
            .onStop = [this] { ++stops; },
            .onShiftTab = {},
            .onFileAttached = [this](const QList<QUrl>& files) { reports.append(files); }};
        if (withShiftTab) {
            actions.onShiftTab = [this] { ++shiftTabs; };
        }
        return actions;
    }
    static InputTextView& editor(const ChatInputView& view) { return view.textField().textView(); }

    // The order is needed: the settings take their path from the folder, and the theme takes the
    // settings.
    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath(QStringLiteral("defaults.json"))};
    ThemeManager theme{defaults};
    ManualClock clock{Date::fromUnixSeconds(1'700'000'000.25)};
    ScriptedVoiceInputService voice;
    // The picker and the screen capture stay empty until a test fills them in. The folder is given
    // as a function, so its path is looked up when asked for.
    AttachmentSources sources{.pickFiles = {},
                              .captureMainDisplay = {},
                              .scanner = &DocumentScanner::unavailable(),
                              .temporaryFolder = [this] { return folder.path(); }};
    int sends = 0;
    int stops = 0;
    int shiftTabs = 0;
    // One entry for each report, each holding the files that came together.
    QList<QList<QUrl>> reports;
};

} // namespace tolva::test
