/*
 * Lays out a fixed-size dialog from top to bottom as a header, a scrolling list and a footer with
 * one button. Everything is built once in the constructor, and the features are read only there,
 * so a later change to the caller's list doesn't reach an open sheet. Colours are instead set in
 * callbacks registered through SettingsStyle::follow, which capture the theme by reference, so the
 * theme must outlive the sheet.
 */
#include "ui/shell/whats_new_sheet.h"

#include "core/app_version.h"
#include "ui/kit/frowny_face_logo.h"
#include "ui/kit/scale_button_style.h"
#include "ui/kit/typography.h"
#include "ui/settings/settings_style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tolva {

WhatsNewSheet::WhatsNewSheet(const QList<Feature>& features, ThemeManager& theme, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("What's New"));
    // Blocks input to the parent window and its ancestors, but not to unrelated windows.
    setWindowModality(Qt::WindowModal);
    setFixedSize(kWidth, kHeight);
    setAutoFillBackground(true);
    // Changes only the Window role on a copy of the current palette, so the other roles keep their
    // values. Child widgets that set no such colour themselves inherit this one.
    SettingsStyle::follow(*this, theme, [this, &theme] {
        QPalette colours = palette();
        colours.setColor(QPalette::Window, SettingsStyle::resolve(&ThemePalette::bgDark, theme));
        setPalette(colours);
    });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* header = new QVBoxLayout;
    header->setContentsMargins(0, 32, 0, 16);
    header->setSpacing(10);
    header->addWidget(new FrownyFaceLogo(theme, 64, LogoOptions{}, this), 0, Qt::AlignHCenter);
    header->addWidget(SettingsStyle::label(QStringLiteral("What's New in Tolva"), Typography::heading1(),
                                           theme, &ThemePalette::textPrimary, this),
                      0, Qt::AlignHCenter);
    header->addWidget(
        SettingsStyle::label(
            QStringLiteral("Version %1 \u2014 The Full IDE Experience").arg(AppVersion::shown()),
            Typography::bodySmall(), theme, &ThemePalette::textMuted, this),
        0, Qt::AlignHCenter);
    layout->addLayout(header);

    // Created without a parent because scroll->setWidget takes ownership of it below.
    auto* list = new QWidget;
    list->setAutoFillBackground(false);
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(32, 0, 32, 0);
    rows->setSpacing(12);
    for (const Feature& feature : features) {
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        auto* tile = new QWidget(list);
        tile->setFixedSize(36, 36);
        // HexArgb writes the alpha into the style sheet text, so opaque red becomes #ffff0000. The
        // default name() form, #ff0000, would lose any transparency.
        SettingsStyle::follow(*tile, theme, [tile, &theme] {
            tile->setStyleSheet(
                QStringLiteral("background: %1; border-radius: 6px;")
                    .arg(SettingsStyle::resolve(SettingsStyle::accentAt(0.1F), theme).name(QColor::HexArgb)));
        });
        auto* tileLayout = new QVBoxLayout(tile);
        tileLayout->setContentsMargins(0, 0, 0, 0);
        tileLayout->addWidget(new SymbolView(feature.icon, 20, theme, &ThemePalette::effectiveAccent, tile),
                              0, Qt::AlignCenter);
        // Keeps the 36-pixel tile level with the title when the texts beside it are taller.
        row->addWidget(tile, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(3);
        texts->addWidget(SettingsStyle::label(feature.title, Typography::bodySmallSemibold(), theme,
                                              &ThemePalette::textPrimary, list));
        texts->addWidget(SettingsStyle::label(feature.description, Typography::bodySmall(), theme,
                                              &ThemePalette::textSecondary, list, true));
        row->addLayout(texts, 1);
        rows->addLayout(row);
    }
    // The resizable scroll area stretches the list to at least the viewport's height. This stretch
    // takes the surplus, so a short list stays packed at the top instead of spreading its rows
    // apart.
    rows->addStretch(1);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setWidget(list);
    // The only stretch in the outer layout, so the list gets all the height that the header and
    // footer leave.
    layout->addWidget(scroll, 1);

    auto* button = new QPushButton(QStringLiteral("Continue"), this);
    button->setObjectName(QStringLiteral("WhatsNewContinue"));
    button->setFont(Typography::bodySemibold());
    // Push buttons in a QDialog are auto-default, which lets Return press them while the focus is
    // elsewhere in the dialog. This one opts out.
    button->setAutoDefault(false);
    SettingsStyle::follow(*button, theme, [button, &theme] {
        button->setStyleSheet(
            QStringLiteral("QPushButton { background: %1; color: white; border: none; "
                           "border-radius: 12px; padding: 10px; }")
                .arg(SettingsStyle::resolve(&ThemePalette::effectiveAccent, theme).name(QColor::HexArgb)));
    });
    ScaleButtonStyle::apply(*button);
    // accept hides the sheet with the Accepted result, while Escape ends it through reject.
    // Neither deletes it, as WA_DeleteOnClose isn't set here, so its lifetime rests with the
    // parent or the caller.
    connect(button, &QPushButton::clicked, this, &QDialog::accept);
    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(32, 16, 32, 16);
    footer->addWidget(button);
    layout->addLayout(footer);
}

} // namespace tolva

#include "moc_whats_new_sheet.cpp"
