// The panel rail's symbols as each desktop's icon themes draw them: the desktop
// names its own theme (GNOME its own and a fallback that may not be there), and
// every tab still draws its icon, never the neutral glyph drawn for a symbol
// without one.
#include "brain/skill_proposal.h"
#include "support/event_wait.h"
#include "support/temporary_home.h"
#include "ui/chat/message_row_button.h"
#include "ui/chat/message_row_glyph.h"
#include "ui/chat/message_row_style.h"
#include "ui/kit/icon_map.h"
#include "ui/kit/theme_manager.h"
#include "ui/shell/main_window_ui_state.h"
#include "ui/shell/right_panel_strip.h"

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <gtest/gtest.h>

namespace tolva {
namespace {

const QString kIconsChildVariable = QStringLiteral("TOLVA_PANEL_ICONS_CHILD");

// The button drawn alone, on nothing.
QImage rendered(QWidget& button) {
    QImage image(button.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    button.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    return image;
}

// What the button draws for a symbol no theme has.
QImage neutralGlyph(const PanelTabButton& button, const ThemeManager& theme) {
    QImage image(button.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(MessageRowStyle::resolve(theme.palette().textMuted(), button));
    painter.setFont(MessageRowStyle::systemFont(15, QFont::Medium));
    painter.drawText(QRect(QPoint(), button.size()), Qt::AlignCenter,
                     MessageRowGlyph::glyphFor(PanelTabs::icon(button.tab())));
    return image;
}

// In a process of its own, whose platform read XDG_CURRENT_DESKTOP at its start.
void checkTheRail() {
    test::TemporaryHome home;
    UserDefaults defaults(home.file(QStringLiteral("config/defaults.json")));
    ManualClock clock;
    MainWindowUIState state(defaults, clock);
    ThemeManager theme(defaults);
    SkillProposalStore proposals(home.file(QStringLiteral(".tolva/skill-proposals.json")), defaults);
    RightPanelSidebar rail(theme, state, proposals, {}, clock);
    for (PanelTabButton* button : rail.buttons()) {
        const QString symbol = PanelTabs::icon(button->tab());
        SCOPED_TRACE(symbol.toStdString());
        EXPECT_FALSE(IconMap::source(symbol).isEmpty());
        EXPECT_NE(rendered(*button), neutralGlyph(*button, theme));
    }
    for (const MessageRowButton* control : {rail.customizeButton(), rail.panelToggle()}) {
        const QString& symbol = control->glyph()->symbol();
        EXPECT_FALSE(IconMap::source(symbol).isEmpty()) << symbol.toStdString();
    }
}

TEST(PanelIconsDesktopTest, EveryTabDrawsItsIconUnderGnomeKdeAndNoDesktop) {
    if (qEnvironmentVariableIsSet(kIconsChildVariable.toLatin1().constData())) {
        checkTheRail();
        return;
    }
    for (const char* desktop : {"GNOME", "KDE", ""}) {
        SCOPED_TRACE(desktop);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(kIconsChildVariable, QStringLiteral("1"));
        if (*desktop == '\0') {
            environment.remove(QStringLiteral("XDG_CURRENT_DESKTOP"));
        } else {
            environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QString::fromLatin1(desktop));
        }
        QProcess child;
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=PanelIconsDesktopTest.*")});
        ASSERT_TRUE(child.waitForFinished(test::hangBoundMs()));
        const QByteArray output = child.readAll();
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
        EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
    }
}

} // namespace
} // namespace tolva
