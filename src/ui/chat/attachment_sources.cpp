/*
 * Supplies attachments from the desktop: desktop() fills a struct of functions with a file dialog,
 * a screen grab and a folder lookup, and adds a scanner, while saveCapture() turns an image into a
 * PNG file. An image from captureMainDisplay and a folder from temporaryFolder are in the form
 * saveCapture() takes, with null and empty standing for "none".
 */
#include "ui/chat/attachment_sources.h"

#include "os/paths.h"
#include "ui/chat/camera_scanner.h"

#include <QBuffer>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QPixmap>
#include <QSaveFile>
#include <QScreen>
#include <cmath>

namespace tolva {

namespace {

class UnavailableScanner final : public DocumentScanner {
public:
    bool isScanningAvailable() const override { return false; }
    QCoro::Task<std::expected<std::optional<ScannedDocument>, QString>> startDocumentScanning() override {
        co_return std::unexpected(QStringLiteral("Document scanning is not available on this system."));
    }
};

void showPicker(QWidget* parent, AttachmentSources::PickerKind kind,
                AttachmentSources::PickerCompletion done) {
    // WA_DeleteOnClose frees the dialog whether the user confirms or cancels; on cancel `done` is
    // destroyed along with it, uncalled.
    auto* dialog = new QFileDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    if (kind == AttachmentSources::PickerKind::image) {
        dialog->setNameFilter(
            QStringLiteral("Images (*.png *.jpg *.jpeg *.gif *.webp *.svg *.heic *.heif *.bmp "
                           "*.tif *.tiff)"));
    }
    QObject::connect(dialog, &QFileDialog::accepted, dialog,
                     [dialog, done = std::move(done)] { done(dialog->selectedUrls()); });
    dialog->setWindowModality(Qt::NonModal);
    dialog->show();
}

QImage grabPrimaryScreen() {
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->grabWindow(0).toImage() : QImage();
}

} // namespace

DocumentScanner& DocumentScanner::unavailable() {
    static UnavailableScanner scanner;
    return scanner;
}

AttachmentSources AttachmentSources::desktop() {
    return {.pickFiles = showPicker,
            .captureMainDisplay = grabPrimaryScreen,
            .scanner = &CameraDocumentScanner::shared(),
            .temporaryFolder = [] { return Paths::privateTemporary().value_or(QString()); }};
}

std::expected<std::optional<QString>, QString> saveCapture(const QImage& image, const QString& prefix,
                                                           const QString& folder, Date now) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // The PNG is made in memory before the folder is looked at, so an image that gives no data
    // returns none, not an error, even without a folder, and no file is touched.
    if (image.isNull() || !image.save(&buffer, "PNG") || png.isEmpty()) {
        return std::optional<QString>();
    }
    if (folder.isEmpty()) {
        return std::unexpected(
            QStringLiteral("there is no private temporary folder to write the capture to"));
    }
    // 1700000000.9 gives 1700000000. floor() also rounds down before 1970: -0.5 gives -1, where
    // the cast alone would give 0.
    const auto seconds = static_cast<qint64>(std::floor(now.unixSeconds()));
    const QString path = QDir(folder).filePath(prefix + QString::number(seconds) + QStringLiteral(".png"));
    QSaveFile file(path);
    // QSaveFile puts the file in place only at commit(), so a failed write leaves an earlier
    // capture of the same name as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(png) != png.size() || !file.commit()) {
        return std::unexpected(QStringLiteral("could not write %1").arg(path));
    }
    return std::optional<QString>(path);
}

} // namespace tolva
