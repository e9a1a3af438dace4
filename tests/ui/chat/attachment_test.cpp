/*
 * Exercises attachments in the message composer: how files come in by picker, drop, screenshot and
 * scan, how they appear as chips, and how they leave again. The fixture swaps the system sources
 * for fakes and records each attachment list the composer reports, so most tests act on the view
 * and then compare its chips, its list and those reports. Separate tests cover the chip itself,
 * including its type table, its thumbnail loading on a thread pool and its behaviour on unreadable
 * files. The last test binds a composer to a view model and follows changes in both directions.
 */
#include "composer_fixture.h"
#include "engine/chat_view_model.h"
#include "support/event_wait.h"
#include "support/log_capture.h"
#include "support/temporary_home.h"
#include "ui/chat/composer_glyph_button.h"
#include "ui/chat/composer_view_model_binding.h"
#include "ui/chat/file_attachment_view.h"

#include <QDropEvent>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QMimeData>
#include <QProcess>
#include <QSemaphore>
#include <QTest>
#include <QThreadPool>
#include <QToolButton>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using testing::HasSubstr;
using FileType = FileAttachmentView::FileType;

class AttachmentTest : public test::ComposerFixture {
protected:
    // Creates a file in the fixture's folder and returns its URL. Leaving the function destroys
    // the QFile, which flushes and closes it, so the content is complete when the caller gets the
    // URL. EXPECT is used because ASSERT cannot stand in a function that returns a value.
    QUrl file(const QString& name, const QByteArray& bytes = "x") {
        QFile out(folder.filePath(name));
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        return QUrl::fromLocalFile(out.fileName());
    }
    // Lists the chips of the row that are not hidden. isHidden() looks at the chip's own flag, so
    // this works even when the composer has never been shown on screen.
    static QList<FileAttachmentView*> chips(const ChatInputView& view) {
        QList<FileAttachmentView*> shown;
        for (FileAttachmentView* chip : view.chipRow().findChildren<FileAttachmentView*>()) {
            if (!chip->isHidden()) {
                shown.append(chip);
            }
        }
        return shown;
    }
    // The chips' URLs in child order, which the tests compare with the order in which files were
    // attached.
    static QList<QUrl> chipUrls(const ChatInputView& view) {
        QList<QUrl> urls;
        for (const FileAttachmentView* chip : chips(view)) {
            urls.append(chip->fileURL());
        }
        return urls;
    }
    // Drops `mime` on the editor; answers whether the drop was accepted.
    static bool drop(ChatInputView& view, const QMimeData& mime) {
        // A scroll area receives drag and drop on its viewport, so the events are sent there and
        // not to the editor itself.
        QWidget* target = view.textField().textView().viewport();
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &enter);
        // The drag is accepted as a copy whatever it carries; a refusal shows only at the drop.
        // The plain-text test relies on this.
        EXPECT_TRUE(enter.isAccepted());
        EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
        QDropEvent event(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &event);
        // Gives work that the drop has queued a chance to finish before the caller counts chips
        // and reports.
        QCoreApplication::processEvents();
        return event.isAccepted();
    }
    // The popover has to have been opened before, since its pointer is used unchecked.
    static QList<QString> popoverLabels(const ChatInputView& view) {
        QList<QString> labels;
        for (const QToolButton* button : view.attachmentPopover()->findChildren<QToolButton*>()) {
            labels.append(button->text());
        }
        return labels;
    }
};

TEST_F(AttachmentTest, PickerAppendsChipsInOrderAndReportsOnce) {
    const QList<QUrl> picked{file(QStringLiteral("a.txt")), file(QStringLiteral("b.png")),
                             file(QStringLiteral("c"))};
    QList<AttachmentSources::PickerKind> kinds;
    // The fake picker notes which kind was asked for and completes on the spot, so the results can
    // be checked straight after openFilePicker().
    sources.pickFiles = [&](QWidget*, AttachmentSources::PickerKind kind,
                            AttachmentSources::PickerCompletion done) {
        kinds.append(kind);
        done(picked);
    };
    auto view = make(countingActions());
    EXPECT_TRUE(view->chipRow().isHidden());
    view->openFilePicker();
    EXPECT_EQ(chipUrls(*view), picked);
    EXPECT_FALSE(view->chipRow().isHidden());
    // Three files picked together make one report holding the whole list, not one report per file.
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports.first(), picked);
    view->openImagePicker();
    EXPECT_EQ(kinds, (QList{AttachmentSources::PickerKind::anyFile, AttachmentSources::PickerKind::image}));
    // The image picker returned the same three files, and they were appended again: attaching does
    // not remove duplicates.
    EXPECT_EQ(view->attachedFiles().size(), 6);

    // A cancelled picker never calls back: nothing changes, nothing is reported.
    sources.pickFiles = [](QWidget*, AttachmentSources::PickerKind, AttachmentSources::PickerCompletion) {};
    auto cancelled = make(countingActions());
    reports.clear();
    cancelled->openFilePicker();
    EXPECT_TRUE(reports.isEmpty());
}

// Removal goes by URL and not by chip. Clicking the button on the last of notes, other, notes
// removes both copies of notes and leaves other alone.
TEST_F(AttachmentTest, TheSameFileTwiceShowsTwoChipsAndOneRemoveTakesBoth) {
    const QUrl notes = file(QStringLiteral("notes.md"));
    const QUrl other = file(QStringLiteral("other.txt"));
    auto view = make(countingActions());
    view->addAttachments({notes, other, notes});
    ASSERT_EQ(chips(*view).size(), 3);
    QTest::mouseClick(&chips(*view).last()->removeButton(), Qt::LeftButton);
    // The chips are counted only after the event loop has run, so that the row has caught up with
    // the removal.
    QCoreApplication::processEvents();
    EXPECT_EQ(chipUrls(*view), QList{other});
    EXPECT_EQ(reports.last(), QList{other});
    EXPECT_EQ(chips(*view).first()->removeButton().toolTip(), FileAttachmentView::kRemoveHelp);

    // Removing what is not there still reports.
    const qsizetype before = reports.size();
    // notes has already gone, so the list stays the same, yet the count of reports must still rise
    // by one.
    view->removeAttachment(notes);
    EXPECT_EQ(reports.size(), before + 1);
    view->removeAttachment(other);
    EXPECT_TRUE(view->chipRow().isHidden());
}

// The web address is skipped, the file and the folder are attached in their dropped order, and the
// mixed drop counts as accepted with a single report.
TEST_F(AttachmentTest, DroppedFilesAndFoldersAttachAndUnloadableItemsAreLogged) {
    const QUrl text = file(QStringLiteral("drop.txt"));
    const QUrl folderUrl = QUrl::fromLocalFile(folder.path());
    auto view = make(countingActions());
    // The capture has to be in place before the drop, or the message about the web address would
    // be missed.
    test::LogCapture log;
    QMimeData mime;
    mime.setUrls({QUrl(QStringLiteral("https://example.invalid/x.txt")), text, folderUrl});
    EXPECT_TRUE(drop(*view, mime));
    EXPECT_EQ(chipUrls(*view), (QList{text, folderUrl}));
    ASSERT_EQ(reports.size(), 1);
    EXPECT_THAT(log.text("com.tolva.app.capture"), HasSubstr("Failed to load file URL: "));
    // One line for one failing item: the two local URLs must not be logged.
    EXPECT_EQ(
        QString::fromStdString(log.text("com.tolva.app.capture")).split(u'\n', Qt::SkipEmptyParts).size(), 1);
    EXPECT_EQ(view->text(), QString()) << "nothing is inserted";

    // Every item failing still reports the unchanged list.
    QMimeData remote;
    remote.setUrls(
        {QUrl(QStringLiteral("https://example.invalid/a")), QUrl(QStringLiteral("ftp://example.invalid/b"))});
    EXPECT_TRUE(drop(*view, remote));
    EXPECT_EQ(reports.size(), 2);
    EXPECT_EQ(reports.last(), (QList{text, folderUrl}));
}

// The drag enters as usual, but a drop without file URLs is turned down. No text reaches the
// editor and no report is made, in contrast to a drop of unloadable URLs, which is accepted and
// reported.
TEST_F(AttachmentTest, PlainTextDropsAreRefusedWithoutInsertingText) {
    auto view = make(countingActions());
    QMimeData mime;
    mime.setText(QStringLiteral("dragged words"));
    EXPECT_FALSE(drop(*view, mime));
    EXPECT_EQ(view->text(), QString());
    EXPECT_TRUE(reports.isEmpty());
}

// The file name carries the time in whole seconds, so two captures within the same second get the
// same path. The list then holds that path twice while the folder holds one picture.
TEST_F(AttachmentTest, ScreenshotsWithinOneSecondShareAFileAndNoImageChangesNothing) {
    int captures = 0;
    sources.captureMainDisplay = [&] {
        QImage image(4, 4, QImage::Format_RGB32);
        // The first capture is red and the later ones blue, so the pixel read back from disk tells
        // which capture was written last.
        image.fill(++captures == 1 ? Qt::red : Qt::blue);
        return image;
    };
    auto view = make(countingActions());
    view->captureScreenshot();
    view->captureScreenshot();
    QCoreApplication::processEvents();
    const QUrl expected = QUrl::fromLocalFile(folder.filePath(QStringLiteral("screenshot_1700000000.png")));
    EXPECT_EQ(view->attachedFiles(), (QList{expected, expected}));
    EXPECT_EQ(QImage(expected.toLocalFile()).pixelColor(0, 0), QColor(Qt::blue))
        << "the second replaced the first";

    // A null image stands for a capture that yielded nothing; no file is attached and, unlike a
    // removal without effect, nothing is reported.
    sources.captureMainDisplay = [] { return QImage(); };
    auto blank = make(countingActions());
    reports.clear();
    blank->captureScreenshot();
    QCoreApplication::processEvents();
    EXPECT_TRUE(reports.isEmpty());
}

TEST_F(AttachmentTest, PopoverOffersScanOnlyWhenAScannerIsThere) {
    // A scanner that is always available and finishes without suspending, returning one white
    // page.
    class ReadyScanner final : public DocumentScanner {
    public:
        bool isScanningAvailable() const override { return true; }
        QCoro::Task<std::expected<std::optional<ScannedDocument>, QString>> startDocumentScanning() override {
            QImage page(2, 2, QImage::Format_RGB32);
            page.fill(Qt::white);
            // Wrapped in the optional explicitly, so that the result converts to the success side
            // of the expected.
            co_return std::optional<ScannedDocument>(ScannedDocument{.image = page});
        }
    };
    auto view = make(countingActions());
    QTest::mouseClick(&view->attachButton(), Qt::LeftButton);
    ASSERT_NE(view->attachmentPopover(), nullptr);
    EXPECT_TRUE(view->showAttachPopover());
    EXPECT_EQ(popoverLabels(*view), (QList<QString>{"Screenshot", "File", "Image"}));
    // Closing the popover widget directly must also reset the view's flag, as the flag is expected
    // to follow the widget.
    view->attachmentPopover()->hide();
    EXPECT_FALSE(view->showAttachPopover());

    // Declared before the view that uses it, so it is destroyed after that view.
    ReadyScanner scanner;
    sources.scanner = &scanner;
    auto scanning = make(countingActions());
    QTest::mouseClick(&scanning->attachButton(), Qt::LeftButton);
    EXPECT_EQ(popoverLabels(*scanning), (QList<QString>{"Screenshot", "File", "Image", "Scan"}));
    // The button is found by object name, which matches its label. Choosing the entry both closes
    // the popover and attaches the scanned page as a PNG.
    scanning->attachmentPopover()->findChild<QToolButton*>(QStringLiteral("Scan"))->click();
    QCoreApplication::processEvents();
    EXPECT_FALSE(scanning->showAttachPopover());
    EXPECT_EQ(scanning->attachedFiles(),
              QList{QUrl::fromLocalFile(folder.filePath(QStringLiteral("scan_1700000000.png")))});
}

// Category and symbol are looked up separately: data.json is "other" but has its own symbol, while
// Photo.PNG is an image with the plain document symbol. A name without an extension, such as
// Makefile, gets the defaults for both.
TEST(FileAttachmentViewTable, CategoryAndSymbolFollowTheLowerCasedExtension) {
    struct Case {
        const char* name;
        FileType type;
        const char* icon;
    };
    const Case cases[] = {
        {"Report.PDF", FileType::document, "doc.pdf"},
        {"notes.pages", FileType::document, "doc"},
        {"main.rs", FileType::code, "doc"},
        {"data.json", FileType::other, "doc.text.magnifyingglass"},
        {"Makefile", FileType::other, "doc"},
        {"Photo.PNG", FileType::image, "doc"},
        {"song.flac", FileType::audio, "music.note"},
        {"a.tar", FileType::archive, "doc.zipper"},
        {"clip.mkv", FileType::video, "video"},
    };
    for (const Case& row : cases) {
        // The folder does not exist, so the answers must come from the name alone, without opening
        // the file.
        const QUrl url = QUrl::fromLocalFile(QStringLiteral("/nowhere/") + QLatin1String(row.name));
        EXPECT_EQ(FileAttachmentView::fileType(url), row.type) << row.name;
        EXPECT_EQ(FileAttachmentView::fileIcon(url), QLatin1String(row.icon)) << row.name;
    }
    // Size does need the file, and a missing one gives the unknown marker rather than zero.
    EXPECT_EQ(FileAttachmentView::fileSize(QUrl::fromLocalFile(QStringLiteral("/nowhere/gone.txt"))),
              FileAttachmentView::kUnknownSize);
}

// Compares four chips: a real PNG, a text posing as one, a missing JPG and a text file whose name
// looks like markup. Both failed images end in a placeholder, but just the missing one is logged.
// The text file never counts as an image, so it has no placeholder at all.
TEST_F(AttachmentTest, ChipShowsTheNameAsPlainTextAndAThumbnailOnlyForDecodableImages) {
    QImage pixel(3, 3, QImage::Format_RGB32);
    pixel.fill(Qt::green);
    ASSERT_TRUE(pixel.save(folder.filePath(QStringLiteral("real.png"))));
    const QUrl real = QUrl::fromLocalFile(folder.filePath(QStringLiteral("real.png")));
    const QUrl fake = file(QStringLiteral("fake.png"), "not an image");
    const QUrl markup = file(QStringLiteral("<b>bold<b>.txt"), "12345");
    const QUrl gone = QUrl::fromLocalFile(folder.filePath(QStringLiteral("gone.jpg")));
    FileAttachmentView realChip(real, {}, theme);
    FileAttachmentView fakeChip(fake, {}, theme);
    FileAttachmentView goneChip(gone, {}, theme);
    FileAttachmentView markupChip(markup, {}, theme);
    EXPECT_TRUE(realChip.isLoading()) << "the spinner until the first load ends";
    // Started before the chips are shown and waited for, so that the messages of their loading are
    // caught.
    test::LogCapture log;
    for (FileAttachmentView* chip : {&realChip, &fakeChip, &goneChip}) {
        chip->show();
        ASSERT_TRUE(test::waitUntil([&] { return !chip->isLoading(); }));
    }
    EXPECT_TRUE(realChip.showsThumbnail());
    EXPECT_FALSE(realChip.showsPlaceholder());
    EXPECT_TRUE(fakeChip.showsPlaceholder());
    EXPECT_TRUE(goneChip.showsPlaceholder());
    EXPECT_EQ(log.lines().filter(QStringLiteral("Failed to load image")).size(), 1)
        << "only the file that cannot be read is logged";
    EXPECT_FALSE(markupChip.showsPlaceholder()) << "not an image: a symbol, no placeholder";
    // With plain text, the label shows the tags in the file name as characters instead of
    // rendering them as bold.
    EXPECT_EQ(markupChip.nameLabel().textFormat(), Qt::PlainText);
    EXPECT_THAT(markupChip.nameLabel().text().toStdString(), HasSubstr("<b>"));
    EXPECT_EQ(markupChip.sizeLabel().text(), QStringLiteral("5 bytes"));
}

TEST_F(AttachmentTest, AHugeImageIsDecodedOffTheGuiThreadAndThumbnailsKeepTheirAspect) {
    // 20,000 x 20,000 grey pixels: 400 MB decoded, a few hundred kB as a file.
    const QString path = folder.filePath(QStringLiteral("huge.png"));
    // The script writes the PNG by hand, compressing row after row, so the full picture is never
    // held in memory. Each row is a filter byte followed by 20,000 equal grey bytes, which is why
    // the file stays small. It needs python3 on the path; a non-zero exit code stops the test
    // here.
    const QString script = QStringLiteral(
        "import struct, sys, zlib\n"
        "w = h = 20000\n"
        "def chunk(t, d):\n"
        "    c = t + d\n"
        "    return struct.pack('>I', len(d)) + c + struct.pack('>I', zlib.crc32(c) & 0xffffffff)\n"
        "z = zlib.compressobj(9)\n"
        "row = b'\\x00' + b'\\x80' * w\n"
        "data = b''.join(z.compress(row) for _ in range(h)) + z.flush()\n"
        "open(sys.argv[1], 'wb').write(b'\\x89PNG\\r\\n\\x1a\\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, "
        "h, 8, 0, 0, 0, 0))"
        " + chunk(b'IDAT', data) + chunk(b'IEND', b''))\n");
    ASSERT_EQ(QProcess::execute(QStringLiteral("python3"), {QStringLiteral("-c"), script, path}), 0);

    // The decode pool is held busy: had the chip decoded on the GUI thread, it
    // would be done before the pool is let go.
    QThreadPool pool;
    // With a single thread, the blocked task below occupies the whole pool and the chip's decoding
    // has to queue behind it.
    pool.setMaxThreadCount(1);
    QSemaphore gate;
    pool.start([&gate] { gate.acquire(); });
    FileAttachmentView chip(QUrl::fromLocalFile(path), {}, theme, nullptr, &pool);
    chip.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(chip.isLoading());
    EXPECT_FALSE(chip.showsThumbnail());
    // The checks before this line are EXPECTs, so the gate is opened even if one fails. Otherwise
    // the pool's destructor, which waits for running tasks, would hang.
    gate.release();
    ASSERT_TRUE(test::waitUntil([&] { return !chip.isLoading(); }));
    // Beyond what the reader may allocate, the picture is refused, not decoded whole.
    EXPECT_TRUE(chip.showsPlaceholder());

    QImage wide(640, 160, QImage::Format_RGB32);
    wide.fill(Qt::blue);
    ASSERT_TRUE(wide.save(folder.filePath(QStringLiteral("wide.png"))));
    // 640 x 160 shrinks by a factor of 20 to 32 x 8: the width sets the scale and the height
    // follows, rather than being stretched to a square.
    const FileAttachmentView::Thumbnail thumbnail =
        FileAttachmentView::decodeThumbnail(folder.filePath(QStringLiteral("wide.png")));
    ASSERT_TRUE(thumbnail.image);
    EXPECT_EQ(thumbnail.image->size(), QSize(32, 8)) << "scaled to fit, the aspect kept";
}

TEST_F(AttachmentTest, BoundToTheViewModelTheChipsTravelAndClearWhenItSends) {
    test::TemporaryHome home;
    // Created before the view bound to it, so it is destroyed after that view.
    ChatViewModel viewModel;
    auto view = make(countingActions());
    bindComposer(*view, viewModel);
    const QUrl notes = file(QStringLiteral("n.txt"));
    view->addAttachments({notes});
    // The view model holds local paths, while the composer holds URLs.
    EXPECT_EQ(viewModel.pendingAttachments(), QStringList{notes.toLocalFile()});
    QTest::keyClicks(&view->textField().textView(), QStringLiteral("hi"));
    EXPECT_EQ(viewModel.userInput(), QStringLiteral("hi"));

    // What a send does to the view model, the composer follows.
    viewModel.setUserInput(QString());
    // Clearing input and attachments on the view model must empty the bound composer too,
    // including its chip row.
    viewModel.setPendingAttachments({});
    EXPECT_EQ(view->text(), QString());
    EXPECT_TRUE(view->attachedFiles().isEmpty());
    EXPECT_TRUE(view->chipRow().isHidden());
    viewModel.setIsLoading(true);
    EXPECT_TRUE(view->isLoading());
}

} // namespace
} // namespace tolva
