/*
 * Builds the layout customizer and keeps its controls in step with the shared layout options. The
 * constructor makes check boxes from two row tables, the two position buttons, and the reset and
 * close buttons. A user's change goes straight into LayoutOptions, whose changed signal leads to
 * follow(), which reads every shown option back and recolours the controls. Changes made
 * elsewhere, such as by a shortcut, arrive the same way, so the options remain the single source
 * of truth and the view keeps no copy of them.
 */
#include "ui/shell/layout_customizer.h"

#include "ui/chat/message_row_button.h"
#include "ui/chat/message_row_glyph.h"
#include "ui/chat/message_row_style.h"
#include "ui/kit/layout_options.h"
#include "ui/kit/theme_manager.h"
#include "ui/kit/typography.h"
#include "ui/shell/menu_commands.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <span>

namespace tolva {

namespace {

using Flag = bool (LayoutOptions::*)() const;
using SetFlag = void (LayoutOptions::*)(bool);

// One check box: its icon and title, with the LayoutOptions getter and setter it is tied to.
// Member pointers let one loop build and refresh every row without a case per option.
struct Row {
    const char16_t* icon;
    const char16_t* title;
    Flag read;
    SetFlag write;
};

// The row order is also the order of boxes_, which follow() relies on; a row added here needs no
// other change to be shown and refreshed.
constexpr Row kVisibility[] = {
    {u"sidebar.leading", u"Activity Bar", &LayoutOptions::activityBarVisible,
     &LayoutOptions::setActivityBarVisible},
    {u"sidebar.left", u"Primary Side Bar", &LayoutOptions::primarySidebarVisible,
     &LayoutOptions::setPrimarySidebarVisible},
    {u"window.ceiling", u"Panel", &LayoutOptions::panelVisible, &LayoutOptions::setPanelVisible},
    {u"arrow.down.to.line", u"Status Bar", &LayoutOptions::statusBarVisible,
     &LayoutOptions::setStatusBarVisible},
};
// These rows come after the visibility rows in boxes_, so their indexes start where those of
// kVisibility end.
constexpr Row kModes[] = {
    {u"arrow.up.left.and.arrow.down.right", u"Full Screen", &LayoutOptions::fullScreenMode,
     &LayoutOptions::setFullScreenMode},
    {u"eye.slash", u"Zen Mode", &LayoutOptions::zenMode, &LayoutOptions::setZenMode},
    {u"arrow.left.and.line.vertical.and.arrow.right", u"Centered Layout", &LayoutOptions::centeredLayout,
     &LayoutOptions::setCenteredLayout},
};

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    return line;
}

// The object name is how follow() finds the section titles to colour them; no pointer to them is
// kept.
QLabel* sectionTitle(const QString& title, QWidget* parent) {
    QFont font = Typography::captionSemibold();
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.4);
    QLabel* label = MessageRowStyle::label(title.toUpper(), font, parent);
    label->setObjectName(QStringLiteral("sectionTitle"));
    return label;
}

} // namespace

LayoutCustomizerView::LayoutCustomizerView(LayoutOptions& options, ThemeManager& theme,
                                           std::function<void()> dismiss, QWidget* parent)
    : QWidget(parent), options_(options), theme_(theme) {
    setObjectName(QStringLiteral("LayoutCustomizerView"));
    // Set on the view itself, while the sections sit in a scroll area, so a small window scrolls
    // them and the header stays in place.
    setMinimumSize(kMinimumSize);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 10, 16, 10);
    QLabel* title = MessageRowStyle::label(QStringLiteral("Customize Layout"), Typography::heading2(), this);
    header->addWidget(title);
    header->addStretch(1);
    auto* reset = new MessageRowButton(QStringLiteral("arrow.counterclockwise"), 14, QString(),
                                       Typography::body(), 0, this);
    reset->setObjectName(QStringLiteral("resetLayout"));
    reset->setToolTip(QStringLiteral("Reset to defaults"));
    reset->setAccessibleName(QStringLiteral("Reset to defaults"));
    // Kept so that follow() can recolour the button when the theme changes.
    reset_ = reset;
    header->addWidget(reset);
    auto* close =
        new MessageRowButton(QStringLiteral("xmark.circle.fill"), 20, QString(), Typography::body(), 0, this);
    close->setObjectName(QStringLiteral("closeCustomizer"));
    close->setAccessibleName(QStringLiteral("Close"));
    close_ = close;
    header->addWidget(close);
    column->addLayout(header);
    column->addWidget(divider(this));

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setAutoFillBackground(false);
    auto* page = new QWidget;
    page->setAutoFillBackground(false);
    auto* sections = new QVBoxLayout(page);
    sections->setContentsMargins(16, 8, 16, 8);
    sections->setSpacing(0);
    QList<QLabel*> secondaryTexts;
    // Makes one line per table row and appends its check box to boxes_. The order of the calls
    // matters, because follow() matches boxes to rows by position.
    const auto addRows = [&](QVBoxLayout* into, const auto& rows) {
        for (const Row& row : rows) {
            auto* line = new QHBoxLayout;
            line->setSpacing(8);
            line->setContentsMargins(0, 4, 0, 4);
            auto* glyph = new MessageRowGlyph(QString::fromUtf16(row.icon), 16, page);
            glyph->setFixedWidth(24);
            // Marks the row icons, so that follow() can tell them from the glyphs in the note and
            // in the buttons.
            glyph->setProperty("secondary", true);
            line->addWidget(glyph);
            auto* box = new QCheckBox(QString::fromUtf16(row.title), page);
            box->setFont(Typography::bodySmall());
            // Both member pointers are copied into the closure, as `row` is gone by the time the
            // box is clicked. Writing only on a difference avoids setting an option to the value
            // it already has.
            connect(box, &QCheckBox::toggled, this, [this, write = row.write, read = row.read](bool on) {
                if ((options_.*read)() != on) {
                    (options_.*write)(on);
                }
            });
            boxes_.append(box);
            line->addWidget(box);
            line->addStretch(1);
            into->addLayout(line);
            // Recognises the activity bar row by its getter, not its title, and puts the note
            // right under it. follow() decides whether the note shows. It also uses note_ without
            // a null check, so this row must stay in one of the tables.
            if (row.read == &LayoutOptions::activityBarVisible) {
                note_ = new QWidget(page);
                auto* noteRow = new QHBoxLayout(note_);
                noteRow->setContentsMargins(14, 0, 0, 4);
                noteRow->setSpacing(4);
                noteRow->addWidget(new MessageRowGlyph(QStringLiteral("info.circle.fill"), 11, note_));
                QLabel* text = MessageRowStyle::label(
                    MenuCommands::keyText(QStringLiteral("Re-enable via View → Show Activity Bar or ⌘⌥A")),
                    Typography::micro(), note_);
                text->setObjectName(QStringLiteral("activityBarNote"));
                noteRow->addWidget(text);
                noteRow->addStretch(1);
                into->addWidget(note_);
            }
        }
    };

    auto* visibility = new QVBoxLayout;
    visibility->setSpacing(10);
    visibility->addWidget(sectionTitle(QStringLiteral("Visibility"), page));
    auto* visibilityRows = new QVBoxLayout;
    visibilityRows->setSpacing(0);
    // Must come before the rows of kModes are added, the order in which follow() walks the two
    // tables.
    addRows(visibilityRows, kVisibility);
    visibility->addLayout(visibilityRows);
    sections->addLayout(visibility);
    sections->addSpacing(8);
    sections->addWidget(divider(page));
    sections->addSpacing(8);

    auto* position = new QHBoxLayout;
    position->addWidget(sectionTitle(QStringLiteral("Primary Side Bar Position"), page));
    position->addStretch(1);
    auto* choice = new QHBoxLayout;
    choice->setSpacing(6);
    // Both buttons come from one loop: the first pass makes the left one and stores it in left_,
    // the second makes the right one and stores it in right_.
    for (const bool isLeft : {true, false}) {
        auto* button = new MessageRowButton(QStringLiteral("checkmark"), 10,
                                            isLeft ? QStringLiteral("Left") : QStringLiteral("Right"),
                                            Typography::captionSmallMedium(), 4, page);
        button->setObjectName(isLeft ? QStringLiteral("positionLeft") : QStringLiteral("positionRight"));
        button->row()->setContentsMargins(8, 4, 8, 4);
        const auto side =
            isLeft ? LayoutOptions::SidebarPosition::left : LayoutOptions::SidebarPosition::right;
        // The click only sets the option. The check mark and the highlight move when follow()
        // reads the position back, so both buttons change together.
        connect(button, &QAbstractButton::clicked, this,
                [this, side] { options_.setPrimarySidebarPosition(side); });
        (isLeft ? left_ : right_) = button;
        choice->addWidget(button);
    }
    position->addLayout(choice);
    sections->addLayout(position);
    sections->addSpacing(8);
    sections->addWidget(divider(page));
    sections->addSpacing(8);

    auto* modes = new QVBoxLayout;
    modes->setSpacing(10);
    modes->addWidget(sectionTitle(QStringLiteral("Modes"), page));
    auto* modeRows = new QVBoxLayout;
    modeRows->setSpacing(6);
    addRows(modeRows, kModes);
    modes->addLayout(modeRows);
    sections->addLayout(modes);
    sections->addStretch(1);
    scroll->setWidget(page);
    scroll->viewport()->setAutoFillBackground(false);
    column->addWidget(scroll, 1);

    connect(reset, &QAbstractButton::clicked, this, &LayoutCustomizerView::resetToDefaults);
    // The owner decides how the customizer closes. An empty callback leaves the button without
    // effect, since calling an empty std::function would throw.
    connect(close, &QAbstractButton::clicked, this, [dismiss = std::move(dismiss)] {
        if (dismiss) {
            dismiss();
        }
    });
    // Connected once all the controls exist, because follow() uses boxes_, note_ and the buttons
    // without checking them.
    connect(&options_, &LayoutOptions::changed, this, &LayoutCustomizerView::follow);
    followTheme(theme_, this, [this, title] {
        // The heading is a local label with no member or object name for follow() to find it by,
        // so its colour is set here.
        MessageRowStyle::setForeground(*title, theme_.resolve(theme_.palette().textPrimary()));
        follow();
    });
}

QCheckBox* LayoutCustomizerView::checkBox(const QString& title) const {
    // Searches by the visible title, so "Zen Mode" finds that box, and an unknown title gives
    // null. The box still belongs to the view.
    const auto found = std::ranges::find(boxes_, title, &QCheckBox::text);
    return found == boxes_.end() ? nullptr : *found;
}

// Restores every default named here, including options without a control in this view: the
// secondary bars, the panel alignment and the quick-input position. ContentView::resetLayout() is
// narrower and leaves those as they are. The controls are not touched here; they catch up through
// the options' changed signal.
void LayoutCustomizerView::resetToDefaults() {
    using D = LayoutOptions::Defaults;
    options_.setActivityBarVisible(D::activityBarVisible);
    options_.setSecondaryActivityBarVisible(D::secondaryActivityBarVisible);
    options_.setPrimarySidebarVisible(D::primarySidebarVisible);
    options_.setSecondarySidebarVisible(D::secondarySidebarVisible);
    options_.setPanelVisible(D::panelVisible);
    options_.setStatusBarVisible(D::statusBarVisible);
    options_.setPrimarySidebarPosition(D::primarySidebarPosition);
    options_.setPanelAlignment(D::panelAlignment);
    options_.setQuickInputPosition(D::quickInputPosition);
    options_.setFullScreenMode(D::fullScreenMode);
    options_.setZenMode(D::zenMode);
    options_.setCenteredLayout(D::centeredLayout);
}

// Brings the whole view in line with the options and the theme. It serves both signals and can run
// at any time after construction, as it depends on nothing but the current values.
void LayoutCustomizerView::follow() {
    const ThemePalette palette = theme_.palette();
    const QColor primary = theme_.resolve(palette.textPrimary());
    const QColor secondary = theme_.resolve(palette.textSecondary());
    const QColor muted = theme_.resolve(palette.textMuted());
    const QColor accent = theme_.resolve(palette.effectiveAccent());
    std::size_t index = 0;
    for (const auto& rows : {std::span<const Row>(kVisibility), std::span<const Row>(kModes)}) {
        for (const Row& row : rows) {
            // The index runs on across both tables: the four visibility rows take 0 to 3 and the
            // modes start at 4, so Zen Mode, the second mode, is box 5.
            QCheckBox* box = boxes_.at(static_cast<qsizetype>(index++));
            // Without the blocker, setChecked() would emit toggled and run the row's write handler
            // in the middle of a refresh. It ends with each pass of the loop, so later clicks are
            // heard.
            const QSignalBlocker quiet(box);
            box->setChecked((options_.*row.read)());
            MessageRowStyle::setForeground(*box, primary);
        }
    }
    for (QLabel* label : findChildren<QLabel*>(QStringLiteral("sectionTitle"))) {
        MessageRowStyle::setForeground(*label, secondary);
    }
    for (MessageRowGlyph* glyph : findChildren<MessageRowGlyph*>()) {
        // Row icons take the secondary colour and the note's icon the accent. Other glyphs are
        // skipped here, as setContentColor() on their buttons sees to them below.
        if (glyph->property("secondary").toBool()) {
            glyph->setColor(secondary);
        } else if (glyph->parentWidget() == note_) {
            glyph->setColor(accent);
        }
    }
    if (auto* text = note_->findChild<QLabel*>()) {
        MessageRowStyle::setForeground(*text, muted);
    }
    // The hint on bringing the activity bar back is of use only while the bar is hidden.
    note_->setVisible(!options_.activityBarVisible());
    for (auto* button : {static_cast<MessageRowButton*>(reset_), static_cast<MessageRowButton*>(close_)}) {
        button->setContentColor(muted);
    }
    const bool leftSelected = options_.primarySidebarPosition() == LayoutOptions::SidebarPosition::left;
    for (auto* button : {static_cast<MessageRowButton*>(left_), static_cast<MessageRowButton*>(right_)}) {
        // True for the button whose side matches the option. With the side bar on the right,
        // leftSelected is false: the left button compares true with false and is not selected, the
        // right one compares false with false and is.
        const bool selected = (button == left_) == leftSelected;
        button->glyph()->setVisible(selected);
        button->glyph()->setBold(true);
        // Records the state on the button itself, where it can be read without comparing colours.
        button->setProperty("selected", selected);
        button->setContentColor(selected ? accent : secondary);
        QColor fill = selected ? accent : theme_.resolve(palette.bgCard());
        if (selected) {
            // The selected button uses one accent colour at three strengths: full for its content,
            // 12% for the fill and half for the outline. The text thus stays readable on its own
            // tint.
            fill.setAlphaF(0.12F);
        }
        QColor stroke = selected ? accent : theme_.resolve(palette.borderSubtle());
        if (selected) {
            stroke.setAlphaF(0.5F);
        }
        button->setBackground(fill, 6, stroke);
    }
}

void LayoutCustomizerView::paintEvent(QPaintEvent*) {
    // The temporary painter ends with this statement, so painting on the view is finished before
    // the function returns.
    QPainter(this).fillRect(rect(), theme_.resolve(theme_.palette().bgDark()));
}

} // namespace tolva

#include "moc_layout_customizer.cpp"
