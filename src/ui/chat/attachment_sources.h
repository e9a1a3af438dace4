#pragma once

#include "os/date.h"
#include "platform/document_scanner.h"

#include <QCoroTask>
#include <QImage>
#include <QList>
#include <QString>
#include <QUrl>
#include <expected>
#include <functional>
#include <optional>

class QWidget;

namespace tolva {

// Scanning a document page into the composer; the composer leaves the source
// out while it reports itself unavailable, as unavailable() always does.
class DocumentScanner {
public:
    virtual ~DocumentScanner() = default;
    virtual bool isScanningAvailable() const = 0;
    // None when the user cancelled; an error text when the scan failed.
    virtual QCoro::Task<std::expected<std::optional<ScannedDocument>, QString>> startDocumentScanning() = 0;

    static DocumentScanner& unavailable();
};

// Where the composer's attachments come from, so tests can stand in for the
// desktop's dialogs and screen.
struct AttachmentSources {
    enum class PickerKind { anyFile, image };
    using PickerCompletion = std::function<void(const QList<QUrl>&)>;

    // Shows a modeless picker for several existing files (never folders) and
    // returns at once; `done` runs only when the user confirms.
    std::function<void(QWidget* parent, PickerKind kind, PickerCompletion done)> pickFiles;
    // The primary screen as an image; a null image when there is none to take.
    std::function<QImage()> captureMainDisplay;
    DocumentScanner* scanner = nullptr;
    // The folder captures are written to; empty when there is none.
    std::function<QString()> temporaryFolder;

    // The desktop's file dialogs, the primary screen, the camera scanner and the
    // process's private temporary folder.
    static AttachmentSources desktop();
};

// Writes a capture as "<prefix><whole seconds since 1970>.png" in `folder`.
// The path on success; none when the image gives no PNG data; the reason when
// writing fails or there is no folder (`folder` empty). A capture of the same kind within the same second
// replaces the file before it.
std::expected<std::optional<QString>, QString> saveCapture(const QImage& image, const QString& prefix,
                                                           const QString& folder, Date now);

} // namespace tolva
