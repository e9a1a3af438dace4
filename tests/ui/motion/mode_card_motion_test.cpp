// The mode card comes in over a quarter second on the animation clock: frames
// of the composer taken while it opens differ from the first and the last. With
// the desktop's "enable-animations" off it is there at once, and no frame
// differs. The frames are saved in the build folder.
#include "ui/desktop/desktop_app.h"
#include "ui/kit/motion_preference.h"

#include <QApplication>
#include <QDir>
#include <QImage>

namespace tolva {
namespace {

using namespace Qt::StringLiterals;

class ModeCardMotionTest : public test::DesktopApp {
protected:
    ModeCardMotionTest() {
        // The settings service of this test alone, on the wrapper's private bus,
        // writing into the test's own home; GLib keeps these folders once read.
        const QString runtime = harness.home.file(u"run"_s);
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
        qputenv("GSETTINGS_BACKEND", "dconf");
        // A steady caret: its blinking would tell frames apart where nothing moves.
        QApplication::setCursorFlashTime(0);
        dconf.start(u"/usr/libexec/dconf-service"_s, {});
        EXPECT_TRUE(dconf.waitForStarted());
    }
    ~ModeCardMotionTest() override {
        dconf.terminate();
        dconf.waitForFinished();
    }

    static QString gsettings(const QStringList& arguments) {
        QProcess run;
        run.start(u"gsettings"_s, arguments);
        EXPECT_TRUE(run.waitForFinished());
        EXPECT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();
        return QString::fromUtf8(run.readAllStandardOutput()).trimmed();
    }
    static void setAnimations(bool enabled) {
        const QString value = enabled ? u"true"_s : u"false"_s;
        const QStringList key{u"org.gnome.desktop.interface"_s, u"enable-animations"_s};
        gsettings(QStringList{u"set"_s} + key + QStringList{value});
        ASSERT_TRUE(test::pumpUntil([&] { return MotionPreference::shared().reduceMotion() == !enabled; },
                                    kPatienceMs))
            << "the desktop's setting did not reach the application";
    }

    // Presses Return on a typed message and takes a frame of the composer at
    // once, then every 20 ms for half a second.
    QList<QImage> framesOfTheCardOpening(ContentView& content, const QString& name) {
        ComposerSection& section = content.chatColumn().composerSection();
        InputTextView& field = section.composer().textField().textView();
        type(content, u"Plan the release"_s);
        QList<QImage> frames;
        QTest::keyClick(&field, Qt::Key_Return);
        EXPECT_TRUE(section.modeCard().isVisible())
            << "hidden: " << section.modeCard().isHidden() << ", input: \"" << vm().userInput().toStdString()
            << "\", messages: " << messages().size();
        // Laid out as the window is about to draw, before any frame of the clock.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        for (int i = 0; i < 25; ++i) {
            frames.append(section.grab().toImage());
            QTest::qWait(20);
        }
        frames.append(section.grab().toImage());
        const QString folder = QCoreApplication::applicationDirPath() + u"/screenshots"_s;
        QDir().mkpath(folder);
        for (qsizetype i = 0; i < frames.size(); ++i) {
            frames[i].save(folder + u"/%1_%2.png"_s.arg(name).arg(i, 2, 10, QLatin1Char('0')));
        }
        // Cancelled, the card comes back with the next Return; the next frames
        // start once its picture has left, however long a busy machine takes.
        section.gate().cancelModeCard();
        EXPECT_TRUE(test::pumpUntil(
            [&] {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return section.findChild<QWidget*>(u"LeavingPicture"_s) == nullptr;
            },
            kPatienceMs));
        vm().setUserInput(QString());
        return frames;
    }

    QProcess dconf;
};

TEST_F(ModeCardMotionTest, TheCardMovesInUnlessTheDesktopAsksForLessMotion) {
    setAnimations(true);
    ContentView& content = launch();
    const QList<QImage> moving = framesOfTheCardOpening(content, u"mode_card_opening"_s);
    const QImage& first = moving.first();
    const QImage& last = moving.last();
    ASSERT_NE(first, last) << "the card is not there at the end";
    const auto between =
        std::ranges::count_if(moving, [&](const QImage& frame) { return frame != first && frame != last; });
    EXPECT_GT(between, 0) << "no frame between the first and the last: the card appeared at once";

    setAnimations(false);
    const QList<QImage> still = framesOfTheCardOpening(content, u"mode_card_reduced_motion"_s);
    for (qsizetype i = 1; i < still.size(); ++i) {
        EXPECT_EQ(still[i], still.first()) << "frame " << i << " moved under reduced motion";
    }
    EXPECT_EQ(still.last(), last) << "the card ends where it ends with motion";
}

} // namespace
} // namespace tolva
