#pragma once

#include "tools/dispatch/tool_routing_table.h"
#include "tools/tool_executor.h"

namespace tolva {

// ocr_extract: the text of an image file, read with the local OCR engine, one
// line of the answer per recognized line after the mean confidence. Reading runs
// on a worker.
class OcrExtractExecutor final : public ToolExecutor {
public:
    QCoro::Task<QString> execute(QJsonObject arguments, ToolContext context) override;
};

// image_classify: checks its arguments and the image, then says that this system
// has no image classifier.
class ImageClassifyExecutor final : public ToolExecutor {
public:
    QCoro::Task<QString> execute(QJsonObject arguments, ToolContext context) override;
};

void registerRecognitionTools(ToolRoutingTable& table);

} // namespace tolva
