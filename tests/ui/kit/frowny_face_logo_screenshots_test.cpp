// The five moods of the logo side by side, saved for a look by eye; each mood
// must draw a face of its own.

#include "defaults_file.h"
#include "ui/kit/frowny_face_logo.h"
#include "ui/kit/theme_manager.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QSet>
#include <gtest/gtest.h>

namespace tolva {
namespace {

TEST(FrownyFaceLogoScreenshots, EachMoodDrawsItsOwnFace) {
    test::DefaultsFile file;
    const std::unique_ptr<UserDefaults> defaults = file.open();
    ThemeManager theme{*defaults};
    QWidget host;
    const QString folder = QCoreApplication::applicationDirPath() + u"/screenshots"_qs;
    // An existing folder counts as success, so repeated runs overwrite their pictures; a folder
    // that can't be made shows up as a failed save below.
    QDir().mkpath(folder);
    const std::pair<LogoMood, const char*> moods[] = {{LogoMood::neutral, "neutral"},
                                                      {LogoMood::thinking, "thinking"},
                                                      {LogoMood::happy, "happy"},
                                                      {LogoMood::error, "error"},
                                                      {LogoMood::success, "success"}};
    QSet<QByteArray> faces;
    for (const auto& [mood, name] : moods) {
        // The logo lives on the stack and is destroyed before its host, which takes it off the
        // host's list of children, so the host never deletes it.
        FrownyFaceLogo logo(theme, 96, LogoOptions{.mood = mood}, &host);
        logo.resize(logo.sizeHint());
        QImage image(logo.size(), QImage::Format_ARGB32_Premultiplied);
        // The render below leaves out the window background, so the theme's own is painted first.
        image.fill(theme.palette().bgDark().resolved(host.palette()));
        logo.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        EXPECT_TRUE(image.save(folder + u"/logo_"_qs + QString::fromLatin1(name) + u".png"_qs)) << name;
        // Copies the pixels, as the image ends with this pass. Equal faces collapse into one
        // entry, so five entries mean five different pictures.
        faces.insert(QByteArray(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes()));
    }
    EXPECT_EQ(faces.size(), 5);
}

} // namespace
} // namespace tolva
