/*
 * Answers three image tools: one describes a picture, one resizes it and one converts it to
 * another format. The resize and convert executors check their arguments, fill an `ImageJob`, have
 * `holdPlaces` attach the judged places and await `runImageJob`, which runs `writeImage` on a
 * worker. The description is made synchronously from Qt's reader and the facts in the file's
 * header. Failures come back as text for the caller of the tool, not as exceptions.
 */
#include "tools/exec/image_tools.h"

#include "os/atomic_file.h"
#include "tools/exec/image_header.h"
#include "tools/exec/judged_places.h"
#include "tools/exec/synchronous_function_executor.h"
#include "tools/exec/text_data_tools.h"
#include "tools/exec/tool_paths.h"
#include "tools/exec/worker_task.h"

#include <QBuffer>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QJsonValue>
#include <QLocale>
#include <QSaveFile>
#include <cmath>
#include <functional>
#include <memory>

namespace tolva {

namespace {

constexpr int kDefaultQualityPercent = 90;
// Larger pictures would need gigabytes: refused rather than let the allocation fail
// somewhere inside the scaler.
constexpr qint64 kMaxPixels = 100'000'000;

// A file's format is told by its content, not by its name.
void readByContent(QImageReader& reader) {
    reader.setDecideFormatFromContent(true);
}

QString decimal(double number) {
    // The shortest text that reads back as the same number, with ".0" added to whole ones: 72
    // becomes "72.0", while 299.72 and anything with an exponent stay as they are.
    QString text = QString::number(number, 'g', QLocale::FloatingPointShortest);
    if (!text.contains(u'.') && !text.contains(u'e')) {
        text += QStringLiteral(".0");
    }
    return text;
}

QString imageInfo(const ToolArguments& arguments, const ToolContext& context) {
    const std::optional<QString> path = arguments.text(u"path");
    if (!path) {
        return QStringLiteral("Error: missing path");
    }
    const QString resolved = ToolPaths::resolvePath(*path, context.workingDirectory);
    if (!QFileInfo::exists(resolved)) {
        return QStringLiteral("Error: image file not found: ") + resolved;
    }
    // Found by the same resolved path the existence check used. From here on the file is reached
    // through the held place, not opened by its path again.
    const auto place = JudgedPlaces::find(context, resolved);
    if (!place) {
        return place.error();
    }
    QFile file;
    if (!JudgedPlaces::openFile(*place, file)) {
        return QStringLiteral("Error: could not read image");
    }
    QImageReader reader(&file);
    readByContent(reader);
    if (!reader.canRead()) {
        return QStringLiteral("Error: could not read image");
    }
    const ImageHeader::Facts facts = ImageHeader::read(file);
    // The header parser has moved the position of the file that the reader shares, so it is put
    // back before the reader is asked for anything more.
    file.seek(0);
    QStringList lines;
    // Not every format tells its size without being decoded; the line is then left out.
    if (const QSize size = reader.size(); size.isValid()) {
        lines.append(QStringLiteral("Dimensions: %1 x %2").arg(size.width()).arg(size.height()));
    }
    if (facts.dotsPerInch) {
        lines.append(QStringLiteral("DPI: ") + decimal(*facts.dotsPerInch));
    }
    lines.append(QStringLiteral("Format: ") + imageTypeIdentifier(reader.format()));
    lines.append(QStringLiteral("File size: %1 bytes").arg(file.size()));
    const int counted = reader.imageCount();
    // An animated PNG's own count comes first. Otherwise the reader's count is used, and where
    // that is zero or negative the picture counts as one frame.
    lines.append(QStringLiteral("Frames: %1").arg(facts.frames.value_or(counted > 0 ? counted : 1)));
    return lines.join(u'\n');
}

QString unwritableFormatText(const QString& format) {
    QStringList writable;
    for (const QByteArray& name : QImageWriter::supportedImageFormats()) {
        writable.append(QString::fromLatin1(name));
    }
    return QStringLiteral("Error: cannot write images in the format '%1' (formats this system writes: %2)")
        .arg(format, writable.join(QStringLiteral(", ")));
}

bool isWritable(const QByteArray& format) {
    // The name has to match Qt's list exactly, which is lowercase, so callers lower the case
    // first.
    return !format.isEmpty() && QImageWriter::supportedImageFormats().contains(format);
}

// What a worker is asked to make of one image.
struct ImageJob {
    QString input;
    QString output;
    // Where each was judged, held.
    OpenedPlace inputPlace;
    // Both places are empty until `holdPlaces` has succeeded, which must come before the job is
    // run.
    OpenedPlace outputPlace;
    // Empty: the input's own format.
    QByteArray format;
    // From 0 to 100, and used only when the output is JPEG.
    int quality = kDefaultQualityPercent;
    // The output's size from the input's; the input's size when absent.
    std::function<QSize(QSize)> size;
};

// What was really written: the size after turning and scaling, and the format after the input's
// own was filled in.
struct Written {
    QSize size;
    QByteArray format;
};

// Reads, scales and writes on the calling thread; the output file is replaced
// only once the new picture is whole, so a failure keeps what was there (the
// input itself, when scaling in place).
std::expected<Written, QString> writeImage(const ImageJob& job) {
    QFile input;
    if (const auto opened = JudgedPlaces::openFile(job.inputPlace, input); !opened) {
        return std::unexpected(QStringLiteral("Error: could not read image: ") +
                               qt_error_string(opened.error()));
    }
    QImageReader reader(&input);
    readByContent(reader);
    // Turns the picture as its orientation data says, so the sizes below are those of the upright
    // picture: one stored as 4000 x 3000 with a quarter turn is measured and fitted as 3000 x
    // 4000.
    reader.setAutoTransform(true);
    // Asked for before decoding, while the reader still stands at the start of the picture.
    const QByteArray format = job.format.isEmpty() ? reader.format() : job.format;
    QImage image = reader.read();
    if (image.isNull()) {
        return std::unexpected(QStringLiteral("Error: could not read image: ") + reader.errorString());
    }
    // A resize learns its format only here, from the input; some formats can be read but not
    // written. A conversion has made this check before the job started.
    if (!isWritable(format)) {
        return std::unexpected(unwritableFormatText(QString::fromLatin1(format)));
    }
    const QSize size = job.size ? job.size(image.size()) : image.size();
    // Multiplied in 64 bits, since 50000 x 50000 would already overflow an int. 10000 x 10000 is
    // exactly the limit and passes. A conversion is held to it too, with the input's own size.
    if (qint64(size.width()) * size.height() > kMaxPixels) {
        return std::unexpected(QStringLiteral("Error: %1 x %2 is too large (at most %3 pixels)")
                                   .arg(size.width())
                                   .arg(size.height())
                                   .arg(kMaxPixels));
    }
    if (size != image.size()) {
        // `job.size` has already settled both sides, so the scaler must not adjust them to the
        // proportions again.
        image = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (image.isNull()) {
            return std::unexpected(QStringLiteral("Error: could not scale the image to %1 x %2")
                                       .arg(size.width())
                                       .arg(size.height()));
        }
    }
    // The picture is encoded in memory first, so an encoder that fails does so before the output
    // is touched.
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    // Other formats keep the writer's own default setting.
    if (format == "jpeg") {
        writer.setQuality(job.quality);
    }
    if (!writer.write(image)) {
        return std::unexpected(
            QStringLiteral("Error: could not write %1: %2").arg(job.output, writer.errorString()));
    }
    const auto folder = JudgedPlaces::parent(job.outputPlace, false);
    // A folder that could not be opened is turned into the same kind of error as a failed write,
    // so one message covers both.
    const std::expected<void, int> written =
        folder ? AtomicFile::writeIn(folder->folder, folder->name,
                                     [&encoded](const auto& sink) { return sink(encoded); })
               : std::expected<void, int>(std::unexpected(folder.error()));
    if (!written) {
        return std::unexpected(QStringLiteral("Error: could not write %1: %2")
                                   .arg(job.output, qt_error_string(written.error())));
    }
    return Written{image.size(), format};
}

// The places the job reads and writes, as the call holds them; the refusal when
// one was not judged.
std::optional<QString> holdPlaces(ImageJob& job, const ToolContext& context) {
    auto input = JudgedPlaces::find(context, job.input);
    if (!input) {
        return input.error();
    }
    auto output = JudgedPlaces::find(context, job.output);
    if (!output) {
        return output.error();
    }
    // Assigned only when both were found, so a refusal leaves the job as it was.
    job.inputPlace = *std::move(input);
    job.outputPlace = *std::move(output);
    return std::nullopt;
}

QCoro::Task<std::expected<Written, QString>> runImageJob(ImageJob job) {
    // The closure owns the job, so the worker does not depend on the caller's variables.
    return runOnWorker([job = std::move(job)] { return writeImage(job); });
}

// Fit: proportions kept, neither side above `limit`; a picture already within it
// keeps its size, as "max" promises.
QSize fittedSize(QSize size, qint64 limit) {
    // Kept in 64 bits to compare with `limit`, which may be larger than any int.
    const qint64 longer = std::max(size.width(), size.height());
    if (longer <= limit) {
        return size;
    }
    const auto scaled = [&](int side) {
        // For a limit of 1000, 4000 x 3000 becomes 1000 x 750. The floor of 1 keeps thin pictures
        // alive: 10000 x 3 at a limit of 100 would round to a height of 0. The result never
        // exceeds `limit`, which is below `longer` here, so the cast to int fits.
        return int(std::max<qint64>(1, std::llround(double(side) * limit / longer)));
    };
    return QSize(scaled(size.width()), scaled(size.height()));
}

// Turns the size arguments into a function that the worker applies once the input's size is known.
// A single bound, `max_width` before `max_height`, is applied to the longer side; an exact width
// and height count only when neither bound is given. The output keeps the input's format, whatever
// its name ends in.
class ImageResizeExecutor final : public ToolExecutor {
public:
    QCoro::Task<QString> execute(QJsonObject object, ToolContext context) override {
        const ToolArguments arguments(std::move(object));
        const std::optional<QString> path = arguments.text(u"path");
        if (!path) {
            co_return QStringLiteral("Error: missing path");
        }
        ImageJob job;
        job.input = ToolPaths::resolvePath(*path, context.workingDirectory);
        if (!QFileInfo::exists(job.input)) {
            co_return QStringLiteral("Error: image file not found: ") + job.input;
        }
        // Without an output path the input is scaled in place, which works because `writeImage`
        // has the new picture encoded before it replaces anything.
        job.output =
            ToolPaths::resolvePath(arguments.text(u"output_path").value_or(*path), context.workingDirectory);
        // The existence check above covers the input only; the output may be a new file.
        if (const std::optional<QString> refusal = holdPlaces(job, context)) {
            co_return *refusal;
        }
        const std::optional<qint64> maxWidth = arguments.wholeNumber(u"max_width");
        const std::optional<qint64> maxHeight = arguments.wholeNumber(u"max_height");
        const std::optional<qint64> width = arguments.wholeNumber(u"width");
        const std::optional<qint64> height = arguments.wholeNumber(u"height");
        if (const std::optional<qint64> fit = maxWidth ? maxWidth : maxHeight) {
            if (*fit < 1) {
                co_return QStringLiteral("Error: the size must be at least 1 pixel");
            }
            // The bound is captured by value, since the function is called on the worker.
            job.size = [limit = *fit](QSize size) { return fittedSize(size, limit); };
        } else if (width && height) {
            if (*width < 1 || *height < 1) {
                co_return QStringLiteral("Error: the size must be at least 1 pixel");
            }
            // Each side is checked before the product, which could otherwise overflow even 64
            // bits. It also guarantees that both fit the int casts below.
            if (*width > kMaxPixels || *height > kMaxPixels || *width * *height > kMaxPixels) {
                co_return QStringLiteral("Error: %1 x %2 is too large (at most %3 pixels)")
                    .arg(*width)
                    .arg(*height)
                    .arg(kMaxPixels);
            }
            job.size = [exact = QSize(int(*width), int(*height))](QSize) { return exact; };
        } else {
            co_return QStringLiteral("Error: specify max_width, max_height, or width+height");
        }
        // The job is passed as a copy, because its output path is still needed for the answer.
        QCoro::Task<std::expected<Written, QString>> working = runImageJob(job);
        const std::expected<Written, QString> written = co_await working;
        if (!written) {
            co_return written.error();
        }
        // Reports the size that was written, so a picture already within the bound shows its
        // unchanged size.
        co_return QStringLiteral("Resized %1 to %2 x %3")
            .arg(job.output)
            .arg(written->size.width())
            .arg(written->size.height());
    }
};

// Takes the target format from the output's extension and keeps the picture's size, as `job.size`
// stays unset. The format and quality are checked before the job starts, so a bad argument costs
// no decoding.
class ImageConvertExecutor final : public ToolExecutor {
public:
    QCoro::Task<QString> execute(QJsonObject object, ToolContext context) override {
        // Given a copy, as `object` is read again below for the quality.
        const ToolArguments arguments(object);
        const std::optional<QString> path = arguments.text(u"path");
        const std::optional<QString> output = arguments.text(u"output_path");
        if (!path || !output) {
            co_return QStringLiteral("Error: missing path or output_path");
        }
        ImageJob job;
        job.input = ToolPaths::resolvePath(*path, context.workingDirectory);
        job.output = ToolPaths::resolvePath(*output, context.workingDirectory);
        if (!QFileInfo::exists(job.input)) {
            co_return QStringLiteral("Error: image file not found: ") + job.input;
        }
        if (const std::optional<QString> refusal = holdPlaces(job, context)) {
            co_return *refusal;
        }
        QString format = lowercasePathExtension(job.output);
        // `writeImage` applies the quality only to the name "jpeg", so the short spelling is
        // changed to it.
        if (format == u"jpg") {
            format = QStringLiteral("jpeg");
        }
        job.format = format.toLatin1();
        // This also refuses an output without an extension; left empty, the format would mean the
        // input's own to `writeImage`.
        if (!isWritable(job.format)) {
            co_return unwritableFormatText(format);
        }
        // A quality that is missing or not a number leaves the default of 90.
        if (const QJsonValue quality = object.value(u"quality"); quality.isDouble()) {
            // The fraction becomes whole percent with the rest cut off: 0.855 gives 85, and 1.2
            // gives 120 and is refused. The range is checked before the cast, as converting an
            // infinite or huge value to int is undefined.
            const double percent = std::trunc(quality.toDouble() * 100.0);
            if (!std::isfinite(percent) || percent < 0 || percent > 100) {
                co_return QStringLiteral(
                    "Error: quality must be a fraction from 0 to 1 (0 % to 100 %), not %1")
                    .arg(quality.toDouble());
            }
            job.quality = int(percent);
        }
        QCoro::Task<std::expected<Written, QString>> working = runImageJob(job);
        const std::expected<Written, QString> written = co_await working;
        if (!written) {
            co_return written.error();
        }
        co_return QStringLiteral("Converted %1 to %2 (%3, %4 x %5)")
            .arg(job.input, job.output, QString::fromLatin1(written->format))
            .arg(written->size.width())
            .arg(written->size.height());
    }
};

} // namespace

QString imageTypeIdentifier(const QByteArray& format) {
    // Built once, on first use, and only read afterwards. Several spellings share an identifier,
    // as "jpg" and "jpeg" do.
    static const QHash<QByteArray, QString> identifiers{
        {"png", QStringLiteral("public.png")},
        {"jpeg", QStringLiteral("public.jpeg")},
        {"jpg", QStringLiteral("public.jpeg")},
        {"gif", QStringLiteral("com.compuserve.gif")},
        {"tiff", QStringLiteral("public.tiff")},
        {"tif", QStringLiteral("public.tiff")},
        {"bmp", QStringLiteral("com.microsoft.bmp")},
        {"ico", QStringLiteral("com.microsoft.ico")},
        {"cur", QStringLiteral("com.microsoft.cur")},
        {"icns", QStringLiteral("com.apple.icns")},
        {"webp", QStringLiteral("org.webmproject.webp")},
        {"svg", QStringLiteral("public.svg-image")},
        {"svgz", QStringLiteral("public.svg-image")},
        {"tga", QStringLiteral("com.truevision.tga-image")},
        {"pbm", QStringLiteral("public.pbm")},
        {"pgm", QStringLiteral("public.pgm")},
        {"ppm", QStringLiteral("public.ppm")},
        {"xbm", QStringLiteral("public.xbitmap-image")},
        {"xpm", QStringLiteral("public.xpixmap-image")},
    };
    // A format outside the table is answered with its own name.
    return identifiers.value(format, QString::fromLatin1(format));
}

// The describing tool is a plain function wrapped as an executor; the other two are coroutines
// that wait for a worker. One instance of each serves all its calls, which works because the
// classes have no fields and keep each call's state in its coroutine.
QStringList registerImageTools(ToolRoutingTable& table) {
    return table.addAll({
        {QStringLiteral("image_info"), answeringWith(imageInfo)},
        {QStringLiteral("image_resize"), std::make_shared<ImageResizeExecutor>()},
        {QStringLiteral("image_convert"), std::make_shared<ImageConvertExecutor>()},
    });
}

} // namespace tolva
