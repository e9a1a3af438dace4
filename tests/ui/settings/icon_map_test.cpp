// The icon map against the fallback theme scripts/setup installs: every symbol
// the settings window draws finds an icon, and a tinted one keeps its shape.
#include "ui/kit/icon_map.h"
#include "ui/settings/providers_tab.h"
#include "ui/settings/settings_tab.h"
#include "ui/settings/tools_tab.h"

#include <QImage>
#include <gtest/gtest.h>

namespace tolva {
namespace {

TEST(IconMap, EverySymbolOfTheSettingsWindowHasAnIcon) {
    QStringList symbols;
    for (const SettingsTab tab : allCases<SettingsTab>()) {
        symbols.append(icon(tab));
    }
    for (const SettingsCategory& category : settingsCategories()) {
        symbols.append(category.icon);
    }
    for (const AIProvider provider : allProviders()) {
        symbols.append(presentation(provider).icon);
    }
    for (int category = 0; category <= int(ToolDefinitions::ToolCategory::utilities); ++category) {
        symbols.append(ToolsTab::categoryIcon(ToolDefinitions::ToolCategory(category)));
    }
    symbols.append({"checkmark", "checkmark.circle.fill", "xmark.circle.fill",
                    "exclamationmark.triangle.fill", "person.crop.circle", "paintpalette.fill",
                    "textformat.size", "timer", "thermometer", "eye", "arrow.down.doc", "lightbulb.fill",
                    "keyboard", "gearshape.2.fill", "text.bubble.fill"});
    // The cards and rows of the later tabs: MCP servers, skills, presets, project,
    // security, memory, the general tabs, brain and soul.
    symbols.append({"arrow.clockwise",
                    "arrow.counterclockwise",
                    "arrow.down.circle.fill",
                    "arrow.triangle.2.circlepath",
                    "arrow.triangle.branch",
                    "arrow.up.right.square",
                    "bell.badge.fill",
                    "brain.filled.head.profile",
                    "brain.head.profile",
                    "checkmark.circle",
                    "checkmark.shield.fill",
                    "cylinder.split.1x2.fill",
                    "doc.on.clipboard",
                    "doc.on.doc",
                    "doc.plaintext",
                    "doc.text",
                    "doc.text.fill",
                    "folder.fill",
                    "info.circle.fill",
                    "list.bullet.rectangle",
                    "lock.shield.fill",
                    "moon.fill",
                    "paintbrush.fill",
                    "person.crop.circle.fill",
                    "person.text.rectangle.fill",
                    "play.rectangle.fill",
                    "plus.circle.fill",
                    "shippingbox.fill",
                    "square.grid.2x2.fill",
                    "square.stack.3d.up.fill",
                    "wrench.and.screwdriver.fill",
                    "xmark.shield.fill"});
    for (const QString& symbol : symbols) {
        EXPECT_FALSE(IconMap::icon(symbol).isNull()) << symbol.toStdString();
    }
    // A symbol of a known family finds that family's icon; an unknown one none.
    EXPECT_FALSE(IconMap::icon(QStringLiteral("doc.text.below.ecg")).isNull());
    EXPECT_TRUE(IconMap::themeNames(QStringLiteral("no.such.symbol")).isEmpty());
    EXPECT_TRUE(IconMap::icon(QStringLiteral("no.such.symbol")).isNull());
}

TEST(IconMap, ATintedIconIsOneColourInItsShape) {
    const QImage image = IconMap::tinted(QStringLiteral("folder"), 16, QColor(255, 0, 0)).toImage();
    ASSERT_FALSE(image.isNull());
    int painted = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Faint edge pixels lose some precision to premultiplied alpha.
            if (pixel.alpha() > 32) {
                ++painted;
                EXPECT_GE(pixel.red(), 240);
                EXPECT_LE(pixel.green() + pixel.blue(), 16);
            }
        }
    }
    EXPECT_GT(painted, 0);
    EXPECT_LT(painted, image.width() * image.height());
}

} // namespace
} // namespace tolva
