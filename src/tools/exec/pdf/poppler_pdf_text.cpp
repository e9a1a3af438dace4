/*
 * Loads a document with Poppler and gathers the text of the requested pages, giving nothing when
 * loading fails or a password still locks the file. The last line hands the class to the optional
 * module macro.
 */
#include "os/optional_module.h"
#include "tools/exec/pdf/pdf_text_module.h"

#include <algorithm>
#include <memory>
#include <poppler-qt6.h>

namespace tolva {

namespace {

class PopplerPdfText final : public PdfTextModule {
public:
    std::optional<PdfText> read(const QString& path, qint64 first, qint64 last) const override {
        // The library reports every oddity of a file it reads on stderr; the
        // answer already says what matters.
        static const bool quiet = [] {
            // Set once, by the first call, and before any document is loaded.
            Poppler::setDebugErrorFunction([](const QString&, const QVariant&) {}, QVariant());
            return true;
        }();
        Q_UNUSED(quiet);
        const std::unique_ptr<Poppler::Document> document = Poppler::Document::load(path);
        if (!document || document->isLocked()) {
            return std::nullopt;
        }
        PdfText text{.pageCount = document->numPages(), .pages = {}};
        // Pages 2 to 9 of a three-page document read the library's indexes 1 and 2.
        for (qint64 number = first; number <= std::min(last, text.pageCount); ++number) {
            const std::unique_ptr<Poppler::Page> page = document->page(int(number - 1));
            text.pages.append(page ? page->text(QRectF()) : QString());
        }
        return text;
    }
};

} // namespace

} // namespace tolva

TOLVA_OPTIONAL_MODULE(tolva::PopplerPdfText)
