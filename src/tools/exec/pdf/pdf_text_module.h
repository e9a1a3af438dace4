#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace tolva {

// The text of a PDF document's pages, as the reader found it.
struct PdfText {
    qint64 pageCount = 0;
    // The text of each page read, in order from the first one asked for; empty
    // for a page without any (a scan, an empty page).
    QStringList pages;
};

// What the PDF module gives (an optional module, os/optional_module.h): the PDF
// reading library, which brings many others. Any thread.
class PdfTextModule {
public:
    static constexpr const char* kFileName = "libtolva_pdf.so";

    virtual ~PdfTextModule() = default;
    // Pages `first` (from 1) to `last`, as far as the document goes; none when
    // the file cannot be opened or is locked.
    virtual std::optional<PdfText> read(const QString& path, qint64 first, qint64 last) const = 0;
};

} // namespace tolva
