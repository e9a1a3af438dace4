#include "tools/exec/recognition_tools.h"

#include "core/worker_task.h"
#include "os/text_recognizer.h"
#include "tools/exec/tool_arguments.h"
#include "tools/exec/tool_paths.h"

#include <QFileInfo>
#include <QImageReader>
#include <cmath>
#include <variant>

namespace tolva {

namespace {

// The image at the call's "path", or the answer that ends the call.
std::variant<QImage, QString> loadImageArgument(const QJsonObject& arguments,
                                                const QString& workingDirectory) {
    const std::optional<QString> path = ToolArguments(arguments).text(u"path");
    if (!path) {
        return QStringLiteral("Error: missing path");
    }
    const QString resolved = ToolPaths::resolvePath(*path, workingDirectory);
    if (!QFileInfo::exists(resolved)) {
        return QStringLiteral("Error: file not found at '%1'").arg(resolved);
    }
    QImageReader reader(resolved);
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    if (image.isNull()) {
        return QStringLiteral("Error: could not load image from '%1'").arg(resolved);
    }
    return image;
}

QString ocrAnswer(const QJsonObject& arguments, const QString& workingDirectory) {
    std::variant<QImage, QString> loaded = loadImageArgument(arguments, workingDirectory);
    if (const QString* answer = std::get_if<QString>(&loaded)) {
        return *answer;
    }
    // The engine has one level; "fast" and "accurate" read alike.
    const std::optional<QList<RecognizedLine>> lines =
        TextRecognizer::recognizeLines(std::get<QImage>(loaded));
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
    const int percent = int(std::floor(sum / double(lines->size()) * 100.0));
    return QStringLiteral("Confidence: %1%\n\n").arg(percent) + texts.join(u'\n');
}

} // namespace

QCoro::Task<QString> OcrExtractExecutor::execute(QJsonObject arguments, ToolContext context) {
    // Named: g++ 12 destroys temporaries of a co_await expression twice.
    QCoro::Task<QString> answer =
        runOnWorker([arguments = std::move(arguments), directory = context.workingDirectory] {
            return ocrAnswer(arguments, directory);
        });
    co_return co_await answer;
}

QCoro::Task<QString> ImageClassifyExecutor::execute(QJsonObject arguments, ToolContext context) {
    QCoro::Task<QString> answer =
        runOnWorker([arguments = std::move(arguments), directory = context.workingDirectory]() -> QString {
            std::variant<QImage, QString> loaded = loadImageArgument(arguments, directory);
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
