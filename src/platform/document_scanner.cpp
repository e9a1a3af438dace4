/*
 * Scans one page: opens the first camera and a window, takes a photo, recognises its text on a
 * worker thread and picks out the code between backticks. startDocumentScanning() creates a
 * Session and awaits its future; the window's actions and the camera's signals drive the Session
 * until finish() settles that future once. A photo goes through processDocument(), which can also
 * be called by itself. Since the service or the Session may be destroyed during an await, the
 * coroutines hold guarded pointers and test them before touching either again.
 */
#include "platform/document_scanner.h"

#include "os/text_recognizer.h"
#include "os/tolva_logger.h"

#include <QCoroFuture>
#include <QFutureInterface>
#include <QPointer>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>
#include <array>
#include <utility>

namespace tolva {

namespace {

// The recognition languages' engine names; both English variants read as eng.
const std::array<std::pair<const char*, const char*>, 10> kEngineNames{{
    {"en-US", "eng"},
    {"en-GB", "eng"},
    {"zh-Hans", "chi_sim"},
    {"zh-Hant", "chi_tra"},
    {"ja", "jpn"},
    {"ko", "kor"},
    {"es", "spa"},
    {"fr", "fra"},
    {"de", "deu"},
    {"it", "ita"},
}};

// Looked up in this order; the first pattern found in a block names its language.
const std::array<std::pair<const char*, const char*>, 15> kLanguagePatterns{{
    {"func ", "swift"},
    {"def ", "python"},
    {"function ", "javascript"},
    {"public class", "java"},
    {"fn ", "rust"},
    {"go func", "go"},
    {"async def", "python"},
    {"@Component", "typescript"},
    {"import React", "javascript"},
    {"#include", "cpp"},
    {"using namespace", "cpp"},
    {"package main", "go"},
    {"module ", "rust"},
    {"class ", "java"},
    {"interface ", "typescript"},
}};

struct Recognition {
    // No value means the text engine could not be loaded, an empty list that it found nothing;
    // processDocument() turns these into ocrFailed and noTextFound.
    std::optional<QList<RecognizedLine>> lines;
};

// Read on a worker thread, so the window stays responsive.
Recognition recognize(const QImage& image) {
    const QString languages = ContinuityScannerService::engineLanguages(TextRecognizer::installedLanguages());
    return Recognition{TextRecognizer::recognizeLines(image, languages)};
}

} // namespace

const QStringList ContinuityScannerService::kRecognitionLanguages = [] {
    QStringList languages;
    for (const auto& [code, engine] : kEngineNames) {
        languages.append(QString::fromLatin1(code));
    }
    return languages;
}();

// Only scanningFailed and ocrFailed add the underlying text; the other kinds have fixed wording.
// The last return covers a value outside the enumeration.
QString ScannerError::description() const {
    switch (kind) {
    case Kind::scanningFailed:
        return QStringLiteral("Scanning failed: ") + underlying;
    case Kind::ocrFailed:
        return QStringLiteral("Text recognition failed: ") + underlying;
    case Kind::notAvailable:
        return QStringLiteral("Document scanning is not available on this device");
    case Kind::cameraNotFound:
        return QStringLiteral("No camera found");
    case Kind::noTextFound:
        return QStringLiteral("No text found in document");
    }
    return {};
}

// One scan: the camera, its window and the one outcome.
class ContinuityScannerService::Session : public QObject {
public:
    Session(ContinuityScannerService& service, std::unique_ptr<Camera> camera)
        : service_(service), camera_(std::move(camera)) {
        outcome_.reportStarted();
        connect(camera_.get(), &Camera::photoCaptured, this, &Session::photoCaptured);
        connect(camera_.get(), &Camera::captureFailed, this, [this](const QString& description) {
            qCCritical(TolvaLogger::capture, "Photo capture error: %s", qUtf8Printable(description));
            // A capture error ends the scan as a cancel does: the reason goes to the log and the
            // caller gets no document.
            finish(std::nullopt);
        });
    }

    ~Session() override {
        // A scan abandoned with its service still ends, so nothing waits forever.
        finish(std::nullopt);
    }

    void open(const ScannerWindowFactory& openWindow) {
        // The actions are handed to the window as copyable functions, so they hold a guarded
        // pointer and do nothing once the Session is gone.
        const QPointer<Session> self(this);
        const auto ifAlive = [self](void (Session::*action)()) {
            return [self, action] {
                if (self) {
                    (self->*action)();
                }
            };
        };
        window_ = openWindow(*camera_, ScannerWindow::Actions{.capture = ifAlive(&Session::capture),
                                                              .cancel = ifAlive(&Session::cancel),
                                                              .closed = ifAlive(&Session::cancel)});
        camera_->start();
        if (window_) {
            window_->present();
        }
    }

    QFuture<std::optional<ScannedDocument>> outcome() { return outcome_.future(); }

private:
    void capture() {
        if (captureRequested_ || ended_) {
            return;
        }
        // Never reset, so one scan asks the camera for at most one photo, however often Capture is
        // pressed.
        captureRequested_ = true;
        camera_->capturePhoto();
    }

    void cancel() { finish(std::nullopt); }

    void photoCaptured(const QImage& image) {
        // A second photo that arrives while the first is being read would start another
        // recognition, so it is ignored.
        if (ended_ || processing_) {
            return;
        }
        if (image.isNull()) {
            finish(std::nullopt);
            return;
        }
        processing_ = true;
        (void)process(QPointer<Session>(this), &service_, image, service_.clock_);
    }

    // A plain coroutine over guards: the session or the service may be gone when
    // the recognition ends.
    static QCoro::Task<> process(QPointer<Session> self, QPointer<ContinuityScannerService> service,
                                 QImage image, Clock& clock) {
        if (!service) {
            co_return;
        }
        auto processed = co_await service->processDocument(image);
        // Cancelling during recognition ends the scan and lets the Session be deleted, so the text
        // may arrive with nobody left to take it.
        if (!self) {
            co_return;
        }
        if (!processed) {
            // The kind of error is not passed on: a photo without text and a missing text engine
            // both end as a scan without a document.
            self->finish(std::nullopt);
            co_return;
        }
        self->finish(ScannedDocument{.id = QUuid::createUuid(),
                                     .image = image,
                                     .processed = std::move(*processed),
                                     .pageCount = 1,
                                     .scannedAt = clock.now()});
    }

    void finish(std::optional<ScannedDocument> document) {
        if (ended_) {
            return;
        }
        // Set before the camera is stopped and the window dismissed, so if either leads back here
        // the call returns at once. The future is settled last, because startDocumentScanning()
        // then goes on to delete this Session.
        ended_ = true;
        camera_->stop();
        if (window_) {
            window_->dismiss();
        }
        outcome_.reportResult(std::move(document));
        outcome_.reportFinished();
    }

    ContinuityScannerService& service_;
    std::unique_ptr<Camera> camera_;
    // Declared after camera_ and therefore destroyed before it, since the window was built with a
    // reference to the camera.
    std::unique_ptr<ScannerWindow> window_;
    QFutureInterface<std::optional<ScannedDocument>> outcome_;
    bool captureRequested_ = false;
    bool processing_ = false;
    bool ended_ = false;
};

ContinuityScannerService::ContinuityScannerService(CameraDevices& cameras, ScannerWindowFactory openWindow,
                                                   Clock& clock, QObject* parent)
    : QObject(parent), cameras_(cameras), openWindow_(std::move(openWindow)), clock_(clock) {}

ContinuityScannerService::~ContinuityScannerService() = default;

// Signals only what differs from the stored value, so repeating a state stays silent.
void ContinuityScannerService::setScanning(bool scanning, ScannerState state) {
    if (scanning != isScanning_) {
        isScanning_ = scanning;
        Q_EMIT isScanningChanged(scanning);
    }
    if (state != scannerState_) {
        scannerState_ = state;
        Q_EMIT scannerStateChanged(state);
    }
}

QCoro::Task<std::expected<std::optional<ScannedDocument>, ScannerError>>
ContinuityScannerService::startDocumentScanning() {
    setScanning(true, ScannerState::scanning);
    auto camera = cameras_.openFirst();
    if (!camera) {
        setScanning(false, ScannerState::idle);
        // An empty error text from openFirst() is taken to mean that there is no camera; any other
        // text is the reason a camera could not be opened.
        co_return std::unexpected(camera.error().isEmpty()
                                      ? ScannerError{ScannerError::Kind::cameraNotFound, {}}
                                      : ScannerError{ScannerError::Kind::scanningFailed, camera.error()});
    }
    const QPointer<ContinuityScannerService> self(this);
    auto session = std::make_unique<Session>(*this, std::move(*camera));
    session->open(openWindow_);
    std::optional<ScannedDocument> document = co_await session->outcome();
    // Deleted here, never inside the window's own event handler that ended it.
    session.reset();
    // The service went away during the scan, so the document is returned without touching its
    // state or its list.
    if (!self) {
        co_return document;
    }
    setScanning(false, document ? ScannerState::completed : ScannerState::idle);
    if (document) {
        scannedDocuments_.prepend(*document);
    }
    co_return document;
}

QCoro::Task<std::expected<ProcessedDocument, ScannerError>>
ContinuityScannerService::processDocument(QImage image) {
    const QPointer<ContinuityScannerService> self(this);
    // The image is a by-value parameter, so the coroutine keeps its own copy across the await.
    const Recognition recognition = co_await QtConcurrent::run(recognize, image);
    if (!recognition.lines) {
        co_return std::unexpected(ScannerError{ScannerError::Kind::ocrFailed,
                                               QStringLiteral("the text engine could not be loaded")});
    }
    if (recognition.lines->isEmpty()) {
        co_return std::unexpected(ScannerError{ScannerError::Kind::noTextFound, {}});
    }
    ProcessedDocument document;
    double sum = 0;
    // Lines "a" at 0.9 and "b" at 0.5 give the text "a\nb\n" and a confidence of 0.7. The empty
    // list was turned away above, so the division has a count of at least one.
    for (const RecognizedLine& line : *recognition.lines) {
        document.text += line.text + u'\n';
        sum += line.confidence;
    }
    document.confidence = static_cast<float>(sum / double(recognition.lines->size()));
    document.codeBlocks = extractCodeBlocks(document.text);
    // The clock is reached through the service, which may be gone by now; the system time stands
    // in for it then.
    document.timestamp = self ? self->clock_.now() : Date::now();
    co_return document;
}

// Follows the order of the table, not of `installed`: "deu", "eng" and an unlisted name give
// "eng+deu". The second test keeps "eng" from appearing twice, as two rows of the table map to it.
QString ContinuityScannerService::engineLanguages(const QStringList& installed) {
    QStringList chosen;
    for (const auto& [code, engine] : kEngineNames) {
        const QString name = QString::fromLatin1(engine);
        if (installed.contains(name) && !chosen.contains(name)) {
            chosen.append(name);
        }
    }
    return chosen.isEmpty() ? QStringLiteral("eng") : chosen.join(u'+');
}

QList<CodeBlock> ContinuityScannerService::extractCodeBlocks(const QString& text) {
    // The fenced form is tried first and stops at the nearest closing fence, so two fenced blocks
    // stay separate. In "Run `ls`" the inline form matches with location 4 and length 4; the
    // backticks are part of the stored text. An opening fence or backtick that is never closed
    // yields no block by itself.
    static const QRegularExpression block(QStringLiteral("(?s)(```[\\s\\S]*?```|`[^`]+`)"));
    QList<CodeBlock> blocks;
    for (auto matches = block.globalMatch(text); matches.hasNext();) {
        const QRegularExpressionMatch match = matches.next();
        const QString matched = match.captured(0);
        blocks.append({matched, detectLanguage(matched), match.capturedStart(0), match.capturedLength(0)});
    }
    return blocks;
}

QString ContinuityScannerService::detectLanguage(const QString& block) {
    // Plain case-sensitive substring tests, where the table's order settles ties: a block holding
    // both "def " and "class " is python, because "def " stands earlier. Moving a row can
    // therefore change the answer.
    for (const auto& [pattern, language] : kLanguagePatterns) {
        if (block.contains(QLatin1String(pattern))) {
            return QString::fromLatin1(language);
        }
    }
    return QStringLiteral("text");
}

} // namespace tolva

#include "moc_document_scanner.cpp"
