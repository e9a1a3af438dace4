/*
 * Lets the user write a message, dictate it, attach files to it and send it, or stop the answer
 * that is being made. The view owns the text field and a list of attached files, but sending and
 * stopping are actions handed in by its owner. Changes of text, loading state, voice service,
 * settings or theme end in one refresh that derives the look of the buttons and hints from the
 * current state. Files from drops, pickers, screenshots and scans meet in one method that appends
 * them, rebuilds the chips and reports the list. Delayed focus and notices run on an injected
 * clock.
 */
#include "ui/chat/chat_input_view.h"

#include "core/haptic_helper.h"
#include "os/tolva_logger.h"
#include "ui/chat/composer_glyph_button.h"
#include "ui/chat/dictation_voice_input_service.h"
#include "ui/chat/file_attachment_view.h"
#include "ui/chat/native_text_input_container.h"
#include "ui/kit/theme_manager.h"
#include "ui/kit/typography.h"

#include <QFocusEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace tolva {

namespace {

constexpr int kButtonDiameter = 32;
const QColor kStopRed = QColor::fromRgbF(1.0F, 0.4F, 0.4F);
const QColor kRecordingRed = QColor::fromRgbF(1.0F, 0.3F, 0.3F);

// Multiplies the alpha the colour already has rather than replacing it: a colour at 0.5 asked for
// 0.6 ends at 0.3.
QColor withAlpha(QColor color, float alpha) {
    color.setAlphaF(color.alphaF() * alpha);
    return color;
}

QFont systemFont(int pixelSize) {
    QFont font;
    font.setPixelSize(pixelSize);
    return font;
}

} // namespace

// The rounded surface behind the controls; its outline shows whether the
// text field has focus.
class ChatInputView::InputBox final : public QWidget {
public:
    InputBox(const ThemeManager& themeManager, QWidget* parent)
        : QWidget(parent), themeManager_(themeManager) {}

    void setFocused(bool focused) {
        focused_ = focused;
        update();
    }

    void refresh() { update(); }

protected:
    void paintEvent(QPaintEvent*) override {
        // The palette is read at each paint, so a theme change needs no more than refresh().
        const ThemePalette tokens = themeManager_.palette();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPen pen = focused_ ? QPen(withAlpha(tokens.effectiveAccent().resolved(palette()), 0.5F), 2)
                                  : QPen(tokens.borderSubtle().resolved(palette()), 1);
        painter.setPen(pen);
        painter.setBrush(tokens.bgInput().resolved(palette()));
        // A pen is centred on its path, so the outline is drawn half its width inside the edge: 1
        // for the focused pen of 2, 0.5 for the plain pen of 1. Without this its outer half would
        // be cut off.
        const double inset = pen.widthF() / 2;
        painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), 12, 12);
    }

private:
    const ThemeManager& themeManager_;
    bool focused_ = false;
};

ChatInputView::ChatInputView(Dependencies dependencies, Actions actions, QWidget* parent)
    : QWidget(parent), dependencies_(std::move(dependencies)), actions_(std::move(actions)) {
    // voiceService_ is the pointer used everywhere else; it refers either to the caller's service,
    // which this view does not own, or to the one made here and kept by ownedVoiceService_.
    if (dependencies_.voiceService) {
        voiceService_ = dependencies_.voiceService;
    } else {
        ownedVoiceService_ = std::make_unique<DictationVoiceInputService>();
        voiceService_ = ownedVoiceService_.get();
    }
    const ThemePalette tokens = dependencies_.themeManager.palette();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 0, 12, 10);
    column->setSpacing(6);

    chipScroll_ = new QScrollArea(this);
    chipScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll_->setFrameShape(QFrame::NoFrame);
    chipScroll_->setWidgetResizable(true);
    chipScroll_->viewport()->setAutoFillBackground(false);
    chipContent_ = new QWidget(chipScroll_);
    chipLayout_ = new QHBoxLayout(chipContent_);
    chipLayout_->setContentsMargins(12, 0, 12, 0);
    chipLayout_->setSpacing(4);
    // This stretch stays the last item of the row: it pushes the chips to the left, and
    // rebuildChips relies on it being there.
    chipLayout_->addStretch(1);
    chipScroll_->setWidget(chipContent_);
    chipScroll_->hide();
    column->addWidget(chipScroll_);

    inputBox_ = new InputBox(dependencies_.themeManager, this);
    // The shadow is painted by this view, which must hear when the box moves, resizes, shows or
    // hides.
    inputBox_->installEventFilter(this);
    refreshShadow();
    auto* row = new QHBoxLayout(inputBox_);
    row->setContentsMargins(8, 2, 8, 2);
    row->setSpacing(6);

    attachButton_ = new ComposerGlyphButton(ComposerGlyphButton::Glyph::plus, kButtonDiameter, inputBox_);
    attachButton_->setAccessibleName(QStringLiteral("Attach"));
    connect(attachButton_, &QAbstractButton::clicked, this, &ChatInputView::toggleAttachPopover);
    row->addWidget(attachButton_, 0, Qt::AlignVCenter);

    NativeTextInputContainer::Configuration field{
        .font = systemFont(14),
        .textColor = tokens.textPrimary().resolved(palette()),
        .placeholderText = kPlaceholder,
        .placeholderColor = tokens.textMuted().resolved(palette()),
        .minHeight = dependencies_.minHeight,
        .maxHeight = dependencies_.maxHeight,
        .onReturnKey = [this](const QKeyEvent& event) { return handleReturn(event); },
        .onShiftTab =
            [this](const QKeyEvent&) {
                // Counts as handled just when there is an action to run.
                if (!actions_.onShiftTab) {
                    return false;
                }
                actions_.onShiftTab();
                return true;
            },
        .onDrop =
            [this](const QList<QUrl>& urls) {
                // Accepted at once; the files load on the next turn of the event loop.
                QTimer::singleShot(0, this, [this, urls] { handleFiles(urls); });
                return true;
            },
    };
    textField_ = new NativeTextInputContainer(std::move(field), inputBox_);
    // The inner text view is what gets the keyboard focus, so its focus events are the ones to
    // watch.
    textField_->textView().installEventFilter(this);
    // The controls are brought up to date first, so that a listener of textChanged finds the send
    // button already matching the text.
    connect(textField_, &NativeTextInputContainer::textChanged, this, [this](const QString& text) {
        refreshControls();
        Q_EMIT textChanged(text);
    });
    row->addWidget(textField_, 1, Qt::AlignVCenter);

    voiceButton_ =
        new ComposerGlyphButton(ComposerGlyphButton::Glyph::microphone, kButtonDiameter, inputBox_);
    connect(voiceButton_, &QAbstractButton::clicked, this, [this] { voiceService_->toggleRecording(); });
    row->addWidget(voiceButton_, 0, Qt::AlignVCenter);

    sendStopButton_ =
        new ComposerGlyphButton(ComposerGlyphButton::Glyph::arrowUp, kButtonDiameter, inputBox_);
    connect(sendStopButton_, &QAbstractButton::clicked, this, &ChatInputView::pressSendOrStop);
    row->addWidget(sendStopButton_, 0, Qt::AlignVCenter);
    column->addWidget(inputBox_);

    voiceNotice_ = new QLabel(this);
    voiceNotice_->setObjectName(QStringLiteral("VoiceNotice"));
    voiceNotice_->setTextFormat(Qt::PlainText);
    voiceNotice_->setAlignment(Qt::AlignCenter);
    voiceNotice_->setWordWrap(true);
    voiceNotice_->setFont(Typography::micro());
    voiceNotice_->hide();
    column->addWidget(voiceNotice_);

    hint_ = new QLabel(this);
    hint_->setTextFormat(Qt::PlainText);
    hint_->setAlignment(Qt::AlignCenter);
    hint_->setFont(Typography::micro());
    column->addWidget(hint_);

    connect(voiceService_, &VoiceInputService::transcribedTextChanged, this, [this](const QString& text) {
        // The service clears the text when it starts; typed text stays until words arrive.
        if (!text.isEmpty()) {
            setText(text);
        }
    });
    connect(voiceService_, &VoiceInputService::isRecordingChanged, this, [this](bool recording) {
        refreshControls();
        // When recording stops, the final words replace the field's text and focus returns to it,
        // ready for correcting or sending. A recording without words leaves typed text alone.
        if (!recording && !voiceService_->transcribedText().isEmpty()) {
            setText(voiceService_->transcribedText());
            setFocusFlag(true);
        }
    });
    connect(voiceService_, &VoiceInputService::errorMessageChanged, this, &ChatInputView::showVoiceError);
    // These are the two settings that refreshControls reads; others do not concern the view.
    connect(&dependencies_.defaults, &UserDefaults::valueChanged, this, [this](const QString& key) {
        if (key == kReturnToSendKey || key == kHasSentFirstMessageKey) {
            refreshControls();
        }
    });
    // The field was given resolved colours, not the theme, so they have to be resolved and set
    // again. The chips are built anew for the same change.
    connect(&dependencies_.themeManager, &ThemeManager::changed, this, [this] {
        const ThemePalette tokens = dependencies_.themeManager.palette();
        textField_->setTextColor(tokens.textPrimary().resolved(palette()));
        textField_->setPlaceholderColor(tokens.textMuted().resolved(palette()));
        inputBox_->refresh();
        refreshShadow();
        refreshControls();
        rebuildChips();
    });
    // Comes last because it touches the buttons, both labels and the voice service, which must all
    // exist by now.
    refreshControls();
}

ChatInputView::~ChatInputView() {
    // The popover is a top-level window without a parent, so Qt does not delete it together with
    // this view.
    if (popover_) {
        delete popover_.data();
    }
}

QString ChatInputView::text() const {
    return textField_->text();
}

void ChatInputView::setText(const QString& text) {
    textField_->setText(text);
}

void ChatInputView::setIsLoading(bool loading) {
    // A repeated value ends here, so that a second false does not schedule another grab of the
    // focus.
    if (loading == isLoading_) {
        return;
    }
    isLoading_ = loading;
    refreshControls();
    if (!loading) {
        // Runs on the change from loading to idle, as an unchanged value has returned above. The
        // handle is kept in idleFocus_.
        idleFocus_ = dependencies_.clock.schedule(kIdleFocusDelay, [this] { setFocusFlag(true); });
    }
}

void ChatInputView::setFocusFlag(bool focus) {
    if (focus) {
        // Focus is requested even when the flag is already true, while focusChanged is emitted on
        // a change alone. If the field's FocusIn arrives during the request, eventFilter makes a
        // nested call that sets the flag, and the outer call then finds nothing to change. Passing
        // false records the loss and does not take focus from the field.
        textField_->requestFocus();
    }
    if (focus_ != focus) {
        focus_ = focus;
        inputBox_->setFocused(focus);
        Q_EMIT focusChanged(focus);
    }
}

bool ChatInputView::canSend() const {
    // Text of blanks alone does not count, and attached files do not make an empty message
    // sendable.
    return !text().trimmed().isEmpty() && !isLoading_;
}

bool ChatInputView::returnToSend() const {
    // An unset preference reads as false, so that Ctrl+Return is the sending key until the user
    // chooses otherwise.
    return dependencies_.defaults.boolean(kReturnToSendKey).value_or(false);
}

// Ctrl stands where the other desktop has Command.
bool ChatInputView::handleReturn(const QKeyEvent& event) {
    const Qt::KeyboardModifiers modifiers = event.modifiers();
    // False means the key is not a sending one. With the preference on, Return and Ctrl+Return
    // send, and Shift+Return comes back false. With it off, Ctrl+Return sends and plain Return
    // comes back false.
    if (returnToSend() ? modifiers.testFlag(Qt::ShiftModifier) : !modifiers.testFlag(Qt::ControlModifier)) {
        return false;
    }
    if (canSend()) {
        runSendSteps();
    }
    // A send key never breaks the line, even with nothing to send.
    return true;
}

void ChatInputView::runSendSteps() {
    // Ends the first-use hint: the change of this setting comes back through valueChanged to
    // refreshControls, which hides the label.
    dependencies_.defaults.set(kHasSentFirstMessageKey, true);
    if (actions_.onSend) {
        actions_.onSend();
    }
    // A click on the send button may have taken focus from the field. The text itself is left as
    // it is here, and onSend is called without it.
    setFocusFlag(true);
}

void ChatInputView::pressSendOrStop() {
    playImpact();
    // One button serves both purposes, and isLoading_ decides which, as it does for the glyph in
    // refreshControls.
    if (isLoading_) {
        if (actions_.onStop) {
            actions_.onStop();
        }
        return;
    }
    // canSend is not asked again, since refreshControls disables the button whenever there is
    // nothing to send.
    runSendSteps();
}

void ChatInputView::playImpact() const {
    (dependencies_.haptics ? *dependencies_.haptics : HapticHelper::shared()).impact();
}

// Works from the current state alone, so a caller need not say what changed and may call it at any
// time after construction. Whatever alters isLoading_, the text, the voice service or the two
// settings has to lead here, or the buttons show an old state.
void ChatInputView::refreshControls() {
    const ThemePalette tokens = dependencies_.themeManager.palette();
    const QPalette& appearance = palette();
    if (isLoading_) {
        sendStopButton_->setGlyph(ComposerGlyphButton::Glyph::stopSquare);
        sendStopButton_->setColors(kStopRed, withAlpha(kStopRed, 0.15F));
        // Stopping must be possible with an empty field, so this does not depend on canSend, which
        // is false during loading anyway.
        sendStopButton_->setEnabled(true);
        sendStopButton_->setAccessibleName(kStopLabel);
        sendStopButton_->setToolTip(kStopLabel);
    } else {
        const bool sendable = canSend();
        sendStopButton_->setGlyph(ComposerGlyphButton::Glyph::arrowUp);
        sendStopButton_->setColors(sendable ? QColor(Qt::white) : tokens.textMuted().resolved(appearance),
                                   sendable ? tokens.effectiveAccent().resolved(appearance)
                                            : tokens.bgElevated().resolved(appearance));
        sendStopButton_->setEnabled(sendable);
        sendStopButton_->setAccessibleName(kSendLabel);
        sendStopButton_->setToolTip(kSendLabel);
    }

    const bool recording = voiceService_->isRecording();
    voiceButton_->setGlyph(recording ? ComposerGlyphButton::Glyph::microphoneFilled
                                     : ComposerGlyphButton::Glyph::microphone);
    voiceButton_->setColors(recording ? kRecordingRed : tokens.textMuted().resolved(appearance),
                            recording ? withAlpha(kRecordingRed, 0.15F) : QColor(Qt::transparent));
    voiceButton_->setEnabled(voiceService_->isAvailable());
    const std::optional<QString> voiceError = voiceService_->errorMessage();
    // The order is the priority: an unavailable service is named before all else, then a running
    // recording, then the last error, and the general help when none of these applies.
    voiceButton_->setToolTip(!voiceService_->isAvailable() ? kVoiceUnavailableHelp
                             : recording                   ? kStopRecordingHelp
                             : voiceError                  ? *voiceError
                                                           : kVoiceHelp);
    // Starts from the label's own palette and replaces one role, so the other colours stay as they
    // are.
    QPalette noticePalette = voiceNotice_->palette();
    noticePalette.setColor(QPalette::WindowText, kRecordingRed);
    voiceNotice_->setPalette(noticePalette);

    attachButton_->setColors(tokens.textSecondary().resolved(appearance),
                             tokens.bgElevated().resolved(appearance));

    hint_->setText(returnToSend() ? kReturnToSendHint : kControlReturnHint);
    QPalette hintPalette = hint_->palette();
    hintPalette.setColor(QPalette::WindowText, withAlpha(tokens.textMuted().resolved(appearance), 0.6F));
    hint_->setPalette(hintPalette);
    // Shown until a first message has been sent; an unset value counts as not yet.
    hint_->setVisible(!dependencies_.defaults.boolean(kHasSentFirstMessageKey).value_or(false));
}

void ChatInputView::showVoiceError() {
    refreshControls();
    const std::optional<QString> error = voiceService_->errorMessage();
    // A cleared error takes the notice away at once and drops the handle of its pending hide.
    if (!error) {
        voiceNoticeEnd_.reset();
        voiceNotice_->hide();
        return;
    }
    voiceNotice_->setText(*error);
    voiceNotice_->show();
    // The notice goes after a while, but the service's error is not touched, so the microphone's
    // tooltip can go on showing it. A newer error puts its own handle in place of the earlier one.
    voiceNoticeEnd_ = dependencies_.clock.schedule(kVoiceNoticeDuration, [this] { voiceNotice_->hide(); });
}

void ChatInputView::refreshShadow() {
    shadow_.setColor(withAlpha(dependencies_.themeManager.palette().bgDark().resolved(palette()), 0.3F));
    update();
}

void ChatInputView::paintEvent(QPaintEvent*) {
    if (!inputBox_->isVisible()) {
        return;
    }
    QPainter painter(this);
    // The box is a direct child, so its geometry is already in this view's coordinates. A parent
    // paints before its children, which puts the shadow under the box.
    shadow_.paint(painter, inputBox_->geometry(), devicePixelRatioF());
}

bool ChatInputView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == inputBox_) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
            // The shadow lies beyond the box, on this view.
            update();
            break;
        default:
            break;
        }
        // The base class returns false, so watched events are observed here and still reach their
        // widget.
        return QWidget::eventFilter(watched, event);
    }
    if (textField_ && watched == &textField_->textView()) {
        // Keeps the flag true to the real focus when it changes by a click or the Tab key rather
        // than through setFocusFlag.
        if (event->type() == QEvent::FocusIn) {
            setFocusFlag(true);
        } else if (event->type() == QEvent::FocusOut) {
            // A popup taking focus for a moment does not count as leaving.
            const auto reason = static_cast<QFocusEvent*>(event)->reason();
            // Opening the attach popover gives the popup reason and leaves the outline as it is;
            // losing focus to another widget or window clears it.
            if (reason != Qt::PopupFocusReason) {
                setFocusFlag(false);
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ChatInputView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A view that is hidden and shown again does not take focus a second time.
    if (!appeared_) {
        appeared_ = true;
        appearFocus_ = dependencies_.clock.schedule(kAppearFocusDelay, [this] { setFocusFlag(true); });
    }
}

// ---- attachments ----

QWidget& ChatInputView::chipRow() const {
    return *chipScroll_;
}

void ChatInputView::reportAttachments() {
    if (actions_.onFileAttached) {
        actions_.onFileAttached(attachedFiles_);
    }
    Q_EMIT attachmentsReported(attachedFiles_);
}

void ChatInputView::setAttachedFiles(const QList<QUrl>& files) {
    // This is the owner's way in, so nothing is reported back; a report here could send the same
    // list round in a circle. Changes made in the view go through addAttachments and
    // removeAttachment, which do report.
    if (files == attachedFiles_) {
        return;
    }
    attachedFiles_ = files;
    rebuildChips();
}

void ChatInputView::addAttachments(const QList<QUrl>& files) {
    // Duplicates are kept: a file added twice has two entries and two chips.
    attachedFiles_.append(files);
    rebuildChips();
    reportAttachments();
}

void ChatInputView::removeAttachment(const QUrl& url) {
    // Takes out all entries equal to the URL, so a file listed twice goes with one click. The
    // reference may point into the chip that was clicked, which is why rebuildChips must not
    // delete that chip at once.
    attachedFiles_.removeAll(url);
    rebuildChips();
    reportAttachments();
}

void ChatInputView::handleFiles(const QList<QUrl>& urls) {
    QList<QUrl> loaded;
    for (const QUrl& url : urls) {
        // Dropped URLs that are not local files are logged and skipped, and the others are still
        // attached. With none left, the unchanged list is reported all the same.
        if (url.isLocalFile() && !url.toLocalFile().isEmpty()) {
            loaded.append(url);
        } else {
            qCCritical(TolvaLogger::capture(), "Failed to load file URL: %s",
                       qUtf8Printable(QStringLiteral("%1 is not a local file").arg(url.toDisplayString())));
        }
    }
    addAttachments(loaded);
}

void ChatInputView::rebuildChips() {
    // Stops at the one item that is not a chip, the stretch at the end. With two chips the count
    // is 3, and the loop takes item 0 twice.
    while (chipLayout_->count() > 1) {
        QLayoutItem* item = chipLayout_->takeAt(0);
        if (QWidget* chip = item->widget()) {
            // A chip may be the sender of the click that removes it.
            chip->hide();
            chip->deleteLater();
        }
        // takeAt hands over the layout item but not the widget it wraps, so the two are deleted
        // separately.
        delete item;
    }
    int position = 0;
    for (const QUrl& url : attachedFiles_) {
        auto* chip = new FileAttachmentView(
            url, [this, url] { removeAttachment(url); }, dependencies_.themeManager, chipContent_);
        // Counting up from 0 keeps the order of the list and puts each chip before the stretch.
        chipLayout_->insertWidget(position++, chip);
    }
    chipScroll_->setVisible(!attachedFiles_.isEmpty());
    if (!attachedFiles_.isEmpty()) {
        // The scroll area has no visible bars, so its height is set to what the chips need.
        chipScroll_->setFixedHeight(chipContent_->sizeHint().height());
    }
}

void ChatInputView::toggleAttachPopover() {
    // Hiding runs the popover's hideEvent, which resets showAttachPopover_; the flag is not
    // cleared here.
    if (showAttachPopover_) {
        popover_->hide();
        return;
    }
    // Built afresh each time, since the scanner may have come or gone.
    if (popover_) {
        popover_->deleteLater();
    }
    popover_ = makeAttachmentPopover();
    showAttachPopover_ = true;
    // The size must be settled before the move, which uses the height. With the button's top at
    // 700 and a popover 100 high, it goes to 596 and ends 4 pixels above the button.
    popover_->adjustSize();
    const QPoint anchor = attachButton_->mapToGlobal(QPoint(0, 0));
    popover_->move(anchor.x(), anchor.y() - popover_->height() - 4);
    popover_->show();
}

QFrame* ChatInputView::makeAttachmentPopover() {
    // Qt closes a popup by itself on a click outside it. Listening for the hide event catches that
    // as well as an explicit hide(), so the flag cannot stay true after the popover has gone.
    class Popover final : public QFrame {
    public:
        Popover(std::function<void()> onHide) : QFrame(nullptr, Qt::Popup), onHide_(std::move(onHide)) {}

    protected:
        void hideEvent(QHideEvent* event) override {
            QFrame::hideEvent(event);
            onHide_();
        }

    private:
        std::function<void()> onHide_;
    };
    auto* popover = new Popover([this] { showAttachPopover_ = false; });
    popover->setFrameShape(QFrame::StyledPanel);
    auto* row = new QHBoxLayout(popover);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(12);
    // Makes a click handler that hides the popover before it starts the source, so the popover is
    // not left open over a picker or in a screenshot. Hiding does not delete it, so the button
    // that was clicked outlives its own handler.
    const auto closeThen = [this](void (ChatInputView::*source)()) {
        return [this, source] {
            popover_->hide();
            (this->*source)();
        };
    };
    row->addWidget(attachmentOption(QStringLiteral("camera-photo"), QStringLiteral("Screenshot"),
                                    QColor::fromRgbF(1.0F, 0.6F, 0.2F),
                                    closeThen(&ChatInputView::captureScreenshot)));
    row->addWidget(attachmentOption(QStringLiteral("text-x-generic"), QStringLiteral("File"),
                                    QColor::fromRgbF(0.2F, 0.7F, 1.0F),
                                    closeThen(&ChatInputView::openFilePicker)));
    row->addWidget(attachmentOption(QStringLiteral("image-x-generic"), QStringLiteral("Image"),
                                    QColor::fromRgbF(0.85F, 0.3F, 0.9F),
                                    closeThen(&ChatInputView::openImagePicker)));
    // Asked when the popover is built; with no scanner or none available the option is left out.
    if (dependencies_.sources.scanner && dependencies_.sources.scanner->isScanningAvailable()) {
        row->addWidget(attachmentOption(QStringLiteral("scanner"), QStringLiteral("Scan"),
                                        QColor::fromRgbF(0.2F, 0.8F, 0.6F),
                                        closeThen(&ChatInputView::scanDocument)));
    }
    return popover;
}

QToolButton* ChatInputView::attachmentOption(const QString& icon, const QString& label, const QColor& color,
                                             std::function<void()> action) {
    // Made without a parent; the popover's layout adopts it when it is added to the row.
    auto* button = new QToolButton;
    button->setObjectName(label);
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setText(label);
    button->setFont(Typography::captionSmallMedium());
    // The tile: the source's colour, faint, with its symbol on it.
    QPixmap tile(48, 48);
    tile.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is made into an icon, as a pixmap
        // should not be copied while it is painted on.
        QPainter painter(&tile);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(withAlpha(color, 0.15F));
        painter.drawRoundedRect(QRectF(0, 0, 48, 48), 10, 10);
        const QIcon symbol = QIcon::fromTheme(icon);
        // An icon theme may lack the symbol; a dot in the source's colour then takes its place.
        // Both are centred in the 48 pixel tile: (48 - 20) / 2 = 14 and (48 - 12) / 2 = 18.
        if (!symbol.isNull()) {
            symbol.paint(&painter, QRect(14, 14, 20, 20));
        } else {
            painter.setBrush(color);
            painter.drawEllipse(QRectF(18, 18, 12, 12));
        }
    }
    button->setIcon(QIcon(tile));
    button->setIconSize(QSize(48, 48));
    QPalette textPalette = button->palette();
    textPalette.setColor(QPalette::ButtonText,
                         dependencies_.themeManager.palette().textSecondary().resolved(palette()));
    button->setPalette(textPalette);
    connect(button, &QToolButton::clicked, this, std::move(action));
    return button;
}

void ChatInputView::openFilePicker() {
    openPicker(AttachmentSources::PickerKind::anyFile);
}

void ChatInputView::openImagePicker() {
    openPicker(AttachmentSources::PickerKind::image);
}

void ChatInputView::openPicker(AttachmentSources::PickerKind kind) {
    if (!dependencies_.sources.pickFiles) {
        return;
    }
    // The picker may answer after this view is gone, so the callback holds a guarded pointer and
    // drops the answer when it is null.
    const QPointer<ChatInputView> self(this);
    dependencies_.sources.pickFiles(this, kind, [self](const QList<QUrl>& urls) {
        if (self) {
            self->addAttachments(urls);
        }
    });
}

void ChatInputView::captureScreenshot() {
    // Waits for the next turn of the event loop, so that the hiding of the popover can take effect
    // before the display is captured. With this view as context, the call is dropped if the view
    // is destroyed first.
    QTimer::singleShot(0, this, [this] {
        const Date now = dependencies_.clock.now();
        const QImage image =
            dependencies_.sources.captureMainDisplay ? dependencies_.sources.captureMainDisplay() : QImage();
        // No capture function and a capture without an image end alike here, with nothing attached
        // or logged.
        if (image.isNull()) {
            return;
        }
        const auto saved =
            saveCapture(image, QStringLiteral("screenshot_"), dependencies_.sources.temporaryFolder(), now);
        if (!saved) {
            qCCritical(TolvaLogger::capture(), "Screenshot failed: %s", qUtf8Printable(saved.error()));
            return;
        }
        // The result has two layers: an error was logged above, and a success may still carry no
        // path, in which case nothing is attached.
        if (*saved) {
            addAttachments({QUrl::fromLocalFile(**saved)});
        }
    });
}

void ChatInputView::scanDocument() {
    // One scan at a time: while the stored task is unfinished, a further request is ignored.
    if (!dependencies_.sources.scanner || !scanTask_.isReady()) {
        return;
    }
    scanTask_ = runDocumentScan();
}

QCoro::Task<> ChatInputView::runDocumentScan() {
    // The view may be destroyed while the scan is awaited. The guard lives in the coroutine's
    // frame and is checked right after the wait, before any member is used again.
    const QPointer<ChatInputView> self(this);
    const auto scanned = co_await dependencies_.sources.scanner->startDocumentScanning();
    if (!self) {
        co_return;
    }
    if (!scanned) {
        qCCritical(TolvaLogger::capture(), "Document scan failed: %s", qUtf8Printable(scanned.error()));
        co_return;
    }
    // A scan that ended without a document, such as a cancelled one, is no failure and is not
    // logged.
    if (!*scanned) {
        co_return;
    }
    // Unlike the screenshot, which takes its time before the capture, a scan is dated when it is
    // done, as the user may keep the scanner open for long.
    const auto saved = saveCapture((*scanned)->image, QStringLiteral("scan_"),
                                   dependencies_.sources.temporaryFolder(), dependencies_.clock.now());
    if (!saved) {
        qCCritical(TolvaLogger::capture(), "Document scan failed: %s", qUtf8Printable(saved.error()));
        co_return;
    }
    if (*saved) {
        addAttachments({QUrl::fromLocalFile(**saved)});
    }
}

} // namespace tolva

#include "moc_chat_input_view.cpp"
