/*
 * Serves two image tools: one reads text from an image, the other checks the image and then
 * reports that classification is unavailable. Each call first resolves its path argument and finds
 * the judged place in the coroutine, and only then hands opening and decoding to a worker. A
 * failure at any step becomes the text of the answer, so callers get a string either way. The
 * executors keep no state between calls.
 */
#include "tools/exec/recognition_tools.h"

#include "core/worker_task.h"
#include "os/text_recognizer.h"
#include "tools/exec/judged_places.h"
#include "tools/exec/tool_arguments.h"
#include "tools/exec/tool_paths.h"

#include <QFile>
#include <QImageReader>
#include <cerrno>
#include <cmath>
#include <variant>

namespace tolva {

namespace {

// The image at the judged `place`, or the answer that ends the call; `path`
// names it in the answer.
std::variant<QImage, QString> loadImage(const OpenedPlace& place, const QString& path) {
    QFile file;
    if (const std::expected<void, int> opened = JudgedPlaces::openFile(place, file); !opened) {
        // Only ENOENT is reported as a missing file; other open errors, such as denied permission,
        // share the text used for undecodable data.
        return opened.error() == ENOENT ? QStringLiteral("Error: file not found at '%1'").arg(path)
                                        : QStringLiteral("Error: could not load image from '%1'").arg(path);
    }
    // Decoding reads from the file opened above, not from the path again, so it sees the judged
    // place. The reader only points to the file, which must outlive it.
    QImageReader reader(&file);
    // Applies the orientation stored in the image's metadata; without it a photo saved sideways
    // would reach the OCR engine with its lines rotated.
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    if (image.isNull()) {
        return QStringLiteral("Error: could not load image from '%1'").arg(path);
    }
    return image;
}

// The call's "path" where it was judged, or the answer that ends the call.
std::expected<std::pair<OpenedPlace, QString>, QString> imageArgument(const QJsonObject& arguments,
                                                                      const ToolContext& context) {
    const std::optional<QString> path = ToolArguments(arguments).text(u"path");
    if (!path) {
        return std::unexpected(QStringLiteral("Error: missing path"));
    }
    const QString resolved = ToolPaths::resolvePath(*path, context.workingDirectory);
    std::expected<OpenedPlace, QString> place = JudgedPlaces::find(context, resolved);
    if (!place) {
        return std::unexpected(place.error());
    }
    return std::pair{*std::move(place), resolved};
}

QString ocrAnswer(const OpenedPlace& place, const QString& path) {
    std::variant<QImage, QString> loaded = loadImage(place, path);
    if (const QString* answer = std::get_if<QString>(&loaded)) {
        return *answer;
    }
    // The engine has one level; "fast" and "accurate" read alike.
    const std::optional<QList<RecognizedLine>> lines =
        TextRecognizer::recognizeLines(std::get<QImage>(loaded));
    // No value means recognition could not run, unlike an empty list, which means it ran and found
    // nothing. engineLoads() then tells a missing model from a missing engine.
    if (!lines) {
        return TextRecognizer::engineLoads()
                   ? QStringLiteral("Error: OCR failed: the English text model is not installed")
                   : QStringLiteral(
                         "Error: OCR is not available here: the text recognition engine could not be loaded");
    }
    if (lines->isEmpty()) {
        return QStringLiteral("No text found in image");
    }
    double sum = 0;
    QStringList texts;
    for (const RecognizedLine& line : *lines) {
        sum += line.confidence;
        texts.append(line.text);
    }
    // The list is not empty here, so the division is defined. Rounds down: confidences 0.5 and
    // 0.75 sum to 1.25, average 62.5 percent and show as 62.
    const int percent = int(std::floor(sum / double(lines->size()) * 100.0));
    return QStringLiteral("Confidence: %1%\n\n").arg(percent) + texts.join(u'\n');
}

} // namespace

QCoro::Task<QString> OcrExtractExecutor::execute(QJsonObject arguments, ToolContext context) {
    std::expected<std::pair<OpenedPlace, QString>, QString> image = imageArgument(arguments, context);
    if (!image) {
        co_return image.error();
    }
    // The pair is moved into the closure, so the worker holds no reference to this coroutine's
    // locals.
    QCoro::Task<QString> answer =
        runOnWorker([image = *std::move(image)] { return ocrAnswer(image.first, image.second); });
    co_return co_await answer;
}

QCoro::Task<QString> ImageClassifyExecutor::execute(QJsonObject arguments, ToolContext context) {
    std::expected<std::pair<OpenedPlace, QString>, QString> image = imageArgument(arguments, context);
    if (!image) {
        co_return image.error();
    }
    QCoro::Task<QString> answer = runOnWorker([image = *std::move(image)]() -> QString {
        std::variant<QImage, QString> loaded = loadImage(image.first, image.second);
        if (const QString* failure = std::get_if<QString>(&loaded)) {
            return *failure;
        }
        return QStringLiteral("Error: image_classify is not available on this system.");
    });
    co_return co_await answer;
}

void registerRecognitionTools(ToolRoutingTable& table) {
    table.add(QStringLiteral("ocr_extract"), std::make_shared<OcrExtractExecutor>());
    table.add(QStringLiteral("image_classify"), std::make_shared<ImageClassifyExecutor>());
}

} // namespace tolva
