#pragma once

#include "os/clock.h"
#include "os/user_defaults.h"
#include "ui/chat/attachment_sources.h"
#include "ui/kit/rounded_shadow.h"

#include <QCoroTask>
#include <QFrame>
#include <QList>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <memory>
class QHBoxLayout;
class QKeyEvent;
class QLabel;
class QScrollArea;
class QToolButton;

namespace tolva {

class ComposerGlyphButton;
class HapticHelper;
class NativeTextInputContainer;
class ThemeManager;
class VoiceInputService;

// The message composer at the bottom of the chat column: attached-file chips,
// then one rounded box with the attachment button, the text field, the voice
// button and the send button that turns into a stop button while a reply is
// generated, then a keyboard hint until the first message is sent. It owns no
// message logic: sending, stopping and cycling the agent mode are actions its
// owner hands in, and the text is the owner's to bind.
class ChatInputView final : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(bool isLoading READ isLoading WRITE setIsLoading)
    Q_PROPERTY(bool focus READ focus WRITE setFocusFlag NOTIFY focusChanged)

public:
    inline static const QString kReturnToSendKey = QStringLiteral("ReturnToSend");
    inline static const QString kHasSentFirstMessageKey = QStringLiteral("HasSentFirstMessage");
    inline static const QString kPlaceholder = QStringLiteral("Ask anything...");
    inline static const QString kReturnToSendHint =
        QStringLiteral("Return to send  ·  Shift+Return for new line");
    inline static const QString kControlReturnHint =
        QStringLiteral("Ctrl+Return to send  ·  Return for new line");
    inline static const QString kSendLabel = QStringLiteral("Send message");
    inline static const QString kStopLabel = QStringLiteral("Stop generation");
    inline static const QString kVoiceHelp = QStringLiteral("Voice input");
    inline static const QString kStopRecordingHelp = QStringLiteral("Stop recording");
    inline static const QString kVoiceUnavailableHelp =
        QStringLiteral("Voice input is not available on this system");
    // How long a dictation problem stays written under the box.
    static constexpr Clock::Duration kVoiceNoticeDuration{6000};
    static constexpr Clock::Duration kAppearFocusDelay{300};
    static constexpr Clock::Duration kIdleFocusDelay{100};

    struct Actions {
        std::function<void()> onSend;
        std::function<void()> onStop;
        std::function<void()> onShiftTab;
        // Receives the whole attachment list after each change the user makes.
        std::function<void(const QList<QUrl>&)> onFileAttached;
    };

    struct Dependencies {
        const ThemeManager& themeManager;
        UserDefaults& defaults = UserDefaults::standard();
        Clock& clock = Clock::system();
        // None: dictation is unavailable.
        VoiceInputService* voiceService = nullptr;
        AttachmentSources sources = AttachmentSources::desktop();
        const HapticHelper* haptics = nullptr; // none: HapticHelper::shared()
        double minHeight = 28;
        double maxHeight = 48;
    };

    ChatInputView(Dependencies dependencies, Actions actions, QWidget* parent = nullptr);
    ~ChatInputView() override;

    QString text() const;
    void setText(const QString& text);
    bool isLoading() const { return isLoading_; }
    void setIsLoading(bool loading);
    // The wish that the text field have keyboard focus; it follows the field.
    bool focus() const { return focus_; }
    void setFocusFlag(bool focus);

    // There is text beyond white space and no reply is being generated.
    // Attachments alone cannot be sent.
    bool canSend() const;

    const QList<QUrl>& attachedFiles() const { return attachedFiles_; }
    // The owner's write, such as clearing the chips after a send; not reported back.
    void setAttachedFiles(const QList<QUrl>& files);
    // Appends the files in order and reports the list.
    void addAttachments(const QList<QUrl>& files);
    // Removes every entry equal to `url` and reports the list, even when none was there.
    void removeAttachment(const QUrl& url);
    // The drop procedure: loads each URL in order, logs those that are not
    // local files, then appends the rest and reports the list.
    void handleFiles(const QList<QUrl>& urls);

    void openFilePicker();
    void openImagePicker();
    void captureScreenshot();
    void scanDocument();

    NativeTextInputContainer& textField() const { return *textField_; }
    ComposerGlyphButton& sendStopButton() const { return *sendStopButton_; }
    ComposerGlyphButton& voiceButton() const { return *voiceButton_; }
    ComposerGlyphButton& attachButton() const { return *attachButton_; }
    QLabel& keyboardHint() const { return *hint_; }
    // The last dictation problem, for a while after it happened; hidden otherwise.
    QLabel& voiceNotice() const { return *voiceNotice_; }
    // Null until first opened.
    QFrame* attachmentPopover() const { return popover_; }
    bool showAttachPopover() const { return showAttachPopover_; }
    QWidget& chipRow() const;

Q_SIGNALS:
    void textChanged(const QString& text);
    void focusChanged(bool focus);
    // With every report of the list, also when the owner gave no action for it.
    void attachmentsReported(const QList<QUrl>& files);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    class InputBox;

    void refreshShadow();

    bool returnToSend() const;
    bool handleReturn(const QKeyEvent& event);
    void runSendSteps();
    void pressSendOrStop();
    void reportAttachments();
    void rebuildChips();
    void refreshControls();
    void showVoiceError();
    void toggleAttachPopover();
    QFrame* makeAttachmentPopover();
    QToolButton* attachmentOption(const QString& icon, const QString& label, const QColor& color,
                                  std::function<void()> action);
    void openPicker(AttachmentSources::PickerKind kind);
    QCoro::Task<> runDocumentScan();
    void playImpact() const;

    Dependencies dependencies_;
    Actions actions_;
    std::unique_ptr<VoiceInputService> ownedVoiceService_;
    VoiceInputService* voiceService_;
    bool isLoading_ = false;
    bool focus_ = false;
    bool appeared_ = false;
    QList<QUrl> attachedFiles_;
    bool showAttachPopover_ = false;

    QScrollArea* chipScroll_ = nullptr;
    QWidget* chipContent_ = nullptr;
    QHBoxLayout* chipLayout_ = nullptr;
    InputBox* inputBox_ = nullptr;
    // The box's shadow: blur 16, 4 pixels down, the box's 12-pixel corners.
    RoundedShadow shadow_{16, QPointF(0, 4), 12};
    ComposerGlyphButton* attachButton_ = nullptr;
    NativeTextInputContainer* textField_ = nullptr;
    ComposerGlyphButton* voiceButton_ = nullptr;
    ComposerGlyphButton* sendStopButton_ = nullptr;
    QLabel* hint_ = nullptr;
    QLabel* voiceNotice_ = nullptr;
    std::unique_ptr<ClockTimer> voiceNoticeEnd_;
    QPointer<QFrame> popover_;
    std::unique_ptr<ClockTimer> appearFocus_;
    std::unique_ptr<ClockTimer> idleFocus_;
    QCoro::Task<> scanTask_;
};

} // namespace tolva
