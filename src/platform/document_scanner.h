#pragma once

#include "os/clock.h"
#include "os/date.h"
#include "platform/camera.h"

#include <QCoroTask>
#include <QImage>
#include <QList>
#include <QObject>
#include <QRectF>
#include <QString>
#include <QUuid>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

namespace tolva {

// A span of the recognised text between backticks, fenced or inline, with its
// place in the text in UTF-16 code units.
struct CodeBlock {
    QString text;
    QString language;
    qsizetype location = 0;
    qsizetype length = 0;

    bool operator==(const CodeBlock&) const = default;
};

struct Diagram {
    enum class DiagramType { flowchart, uml, wireframe, mindMap, unknown };
    DiagramType type = DiagramType::unknown;
    QRectF boundingBox;
    float confidence = 0;
};

struct ProcessedDocument {
    // Every recognised line followed by a line feed.
    QString text;
    // The mean of the lines' confidences, 0 to 1.
    float confidence = 0;
    QList<CodeBlock> codeBlocks;
    // No shape detector runs on this desktop, so this stays empty.
    QList<Diagram> diagrams;
    Date timestamp;
};

struct ScannedDocument {
    QUuid id;
    QImage image;
    ProcessedDocument processed;
    int pageCount = 1;
    Date scannedAt;
};

enum class ScannerState { error, idle, scanning, processing, completed };

struct ScannerError {
    enum class Kind { scanningFailed, ocrFailed, notAvailable, cameraNotFound, noTextFound };
    Kind kind = Kind::notAvailable;
    // The underlying failure of scanningFailed and ocrFailed.
    QString underlying;

    QString description() const;
};

// The window a scan shows: the camera's preview with Capture and Cancel.
class ScannerWindow {
public:
    struct Actions {
        std::function<void()> capture;
        std::function<void()> cancel;
        // The window was closed by its own title bar.
        std::function<void()> closed;
    };

    virtual ~ScannerWindow() = default;
    // Centred, in front, with the keyboard.
    virtual void present() = 0;
    // Closes the window without reporting anything.
    virtual void dismiss() = 0;
};
using ScannerWindowFactory =
    std::function<std::unique_ptr<ScannerWindow>(Camera& camera, ScannerWindow::Actions)>;

// Scans one page with a camera: opens the scanner window, waits for a photo or a
// cancel, and reads the photo's text. A scan ends exactly once, by whichever
// comes first of a processed photo, Cancel, a capture error, an unreadable
// photo or the window's own close; what comes after is ignored. Recognition
// runs on a worker thread. GUI thread.
class ContinuityScannerService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isScanning READ isScanning NOTIFY isScanningChanged)

public:
    // The recognition languages asked for, in order; only the installed ones load.
    static const QStringList kRecognitionLanguages;

    ContinuityScannerService(CameraDevices& cameras, ScannerWindowFactory openWindow,
                             Clock& clock = Clock::system(), QObject* parent = nullptr);
    ~ContinuityScannerService() override;

    // Whether a camera is connected now.
    bool isScanningAvailable() const { return cameras_.hasVideoInput(); }
    bool isScanning() const { return isScanning_; }
    ScannerState scannerState() const { return scannerState_; }
    // Newest first; this process's scans only.
    const QList<ScannedDocument>& scannedDocuments() const { return scannedDocuments_; }

    // The document; none when the user cancelled or the photo could not be
    // processed; an error when no camera could be opened.
    QCoro::Task<std::expected<std::optional<ScannedDocument>, ScannerError>> startDocumentScanning();
    // noTextFound when nothing is recognised.
    QCoro::Task<std::expected<ProcessedDocument, ScannerError>> processDocument(QImage image);

    // The engine's language set for kRecognitionLanguages among `installed`
    // ("eng+deu"); English when none of them is installed.
    static QString engineLanguages(const QStringList& installed);
    static QList<CodeBlock> extractCodeBlocks(const QString& text);
    // "text" when no pattern of the table occurs in the block.
    static QString detectLanguage(const QString& block);

Q_SIGNALS:
    void isScanningChanged(bool scanning);
    void scannerStateChanged(tolva::ScannerState state);

private:
    class Session;

    void setScanning(bool scanning, ScannerState state);

    CameraDevices& cameras_;
    ScannerWindowFactory openWindow_;
    Clock& clock_;
    bool isScanning_ = false;
    ScannerState scannerState_ = ScannerState::idle;
    QList<ScannedDocument> scannedDocuments_;
};

} // namespace tolva
