/*
 * Reads the text of PDFs, speaks or saves text through espeak-ng and draws QR codes as PNG files.
 * Each executor takes its arguments from the model's JSON, resolves file paths against the
 * context's working directory and answers in plain text, failures included. PDF reading goes to a
 * worker thread, saved speech is awaited through the process runner, and spoken text runs on in a
 * detached process. registerMediaTools puts the three in the routing table and hands the runner to
 * the speech tool alone.
 */
#include "tools/exec/media_tools.h"

#include "core/graphemes.h"
#include "os/atomic_file.h"
#include "os/optional_module.h"
#include "tools/exec/handed_place.h"
#include "tools/exec/judged_places.h"
#include "tools/exec/pdf/pdf_text_module.h"
#include "tools/exec/program_lookup.h"
#include "tools/exec/tool_paths.h"
#include "tools/exec/worker_task.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImageWriter>
#include <QJsonValue>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>
#include <memory>
#include <qrencode.h>

namespace tolva {

namespace {

constexpr qsizetype kSavedSpeechLines = 10;
// The light margin on each side that the QR standard asks for; a code of 21 modules thus spans 29.
constexpr int kQuietZoneModules = 4;

struct QrCodeDeleter {
    // The library allocated the code, so its own function must free it; through unique_ptr this
    // happens on every return from render.
    void operator()(QRcode* code) const { QRcode_free(code); }
};

// A number the model gave, whole or not; a value of another kind counts as absent.
std::optional<double> numberArgument(const QJsonObject& arguments, const QString& key) {
    const QJsonValue value = arguments.value(key);
    return value.isDouble() ? std::optional(value.toDouble()) : std::nullopt;
}

QString speakingText(const QString& text) {
    // Counted and cut by grapheme, so an emoji or an accented letter is not split. Only the answer
    // is shortened; the speech gets the full text.
    if (Graphemes::count(text) <= TtsSpeakExecutor::kShownCharacters) {
        return QStringLiteral("Speaking: \"") + text + u'"';
    }
    return QStringLiteral("Speaking: \"") + Graphemes::prefix(text, TtsSpeakExecutor::kShownCharacters) +
           QStringLiteral("...\"");
}

// Speaks with the voice when espeak-ng knows it, else with its default voice: an
// unknown voice makes it fail before it says anything.
const QString kVoiceScript = QStringLiteral(R"("$1" -s "$2" -v "$3" -- "$4" || exec "$1" -s "$2" -- "$4")");

} // namespace

// `reading` is the name the library opens, while `path` only appears in the answers.
QString PdfExtractExecutor::extract(const QString& path, const QString& reading,
                                    std::optional<qint64> startPage, std::optional<qint64> endPage) {
    // The reading library is loaded with its module at the first document.
    const PdfTextModule* reader = OptionalModule::interfaceOf<PdfTextModule>(PdfTextModule::kFileName);
    if (!reader) {
        return QStringLiteral("Error: PDF reading is not available here");
    }
    // Pages count from 1: an absent, zero or negative start becomes 1.
    const qint64 first = std::max<qint64>(startPage.value_or(1), 1);
    const std::optional<PdfText> document =
        reader->read(reading, first, endPage.value_or(std::numeric_limits<qint64>::max()));
    if (!document) {
        return QStringLiteral("Error: could not open PDF at '") + path + u'\'';
    }
    const qint64 pages = document->pageCount;
    // The page count is known only after reading, so the end is capped here, for the message: 50
    // asked of a 12-page document becomes 12.
    const qint64 last = std::min(endPage.value_or(pages), pages);
    QString blocks;
    for (qsizetype read = 0; read < document->pages.size(); ++read) {
        const QString& text = document->pages[read];
        // A page without any text (a scan, an empty page) has no block.
        if (text.isEmpty()) {
            continue;
        }
        // Numbers follow from the position in the list: with a start of 3, index 1 is page 4. This
        // needs the reader to give consecutive pages from `first`, with an empty string for a page
        // without text.
        blocks += QStringLiteral("--- Page %1 ---\n").arg(first + read) + text + QStringLiteral("\n\n");
    }
    if (blocks.isEmpty()) {
        return QStringLiteral("No text found in pages %1-%2").arg(first).arg(last);
    }
    // The count is that of the whole document, not of the pages read. `arg` applies to its own
    // literal only, so a percent sign in the path or the text is left alone.
    return QStringLiteral("PDF: ") + path + QStringLiteral(" (%1 pages)\n\n").arg(pages) + blocks;
}

QCoro::Task<QString> PdfExtractExecutor::execute(QJsonObject arguments, ToolContext context) {
    const ToolArguments read(std::move(arguments));
    const std::optional<QString> path = read.text(u"path");
    if (!path) {
        co_return QStringLiteral("Error: missing path");
    }
    const QString resolved = ToolPaths::resolvePath(*path, context.workingDirectory);
    const std::optional<qint64> startPage = read.wholeNumber(u"start_page");
    const std::optional<qint64> endPage = read.wholeNumber(u"end_page");
    // The library reads the file that was judged, by its descriptor's name,
    // whatever the path leads to by now.
    std::expected<HandedPlace, QString> opened = HandedPlace::find(context, resolved);
    if (!opened || opened->isFolder()) {
        co_return QStringLiteral("Error: could not open PDF at '") + resolved + u'\'';
    }
    // The worker's lambda shares ownership, which keeps the descriptor behind name() open until
    // the reading ends.
    auto handed = std::make_shared<const HandedPlace>(*std::move(opened));
    // A long document takes a while to read; the window stays responsive meanwhile.
    QCoro::Task<QString> reading = runOnWorker([resolved, handed, startPage, endPage] {
        return extract(resolved, handed->name(), startPage, endPage);
    });
    co_return co_await reading;
}

int TtsSpeakExecutor::wordsPerMinute(double rate) {
    // A NaN would pass through clamp unchanged, so a rate that is not finite is first replaced by
    // 0.5.
    const double r = std::clamp(std::isfinite(rate) ? rate : 0.5, 0.0, 1.0);
    // Doubles the speed for each half step of the rate: 0 gives 87.5, rounded to 88, 0.5 gives 175
    // and 1 gives 350.
    return int(std::lround(175.0 * std::exp2(2.0 * r - 1.0)));
}

QCoro::Task<QString> TtsSpeakExecutor::execute(QJsonObject arguments, ToolContext context) {
    // Must come before the next line, which moves `arguments` away.
    const double rate = numberArgument(arguments, QStringLiteral("rate")).value_or(0.5);
    const ToolArguments read(std::move(arguments));
    const std::optional<QString> text = read.text(u"text");
    if (!text) {
        co_return QStringLiteral("Error: missing text");
    }
    const std::expected<QString, QString> espeak = ProgramLookup::find(QStringLiteral("espeak-ng"));
    if (!espeak) {
        co_return espeak.error();
    }
    // An output path wins over speaking aloud: this branch returns in every case.
    if (const std::optional<QString> output = read.text(u"output_path")) {
        // Saved speech keeps espeak-ng's own voice and speed, whatever was asked.
        const QString path = ToolPaths::resolvePath(*output, context.workingDirectory);
        // The "--" ends the options, so text that begins with a dash is still taken as text.
        QCoro::Task<QString> saving =
            runner_->runProcess(*espeak, {QStringLiteral("-w"), path, QStringLiteral("--"), *text},
                                std::nullopt, kSavedSpeechLines, context.cancellation);
        const QString answer = co_await saving;
        const QString trimmed = answer.trimmed();
        // Silence is taken as success, and "(no output)" counts as silence. Anything else that was
        // printed becomes the answer in place of the saved message.
        if (trimmed.isEmpty() || trimmed == u"(no output)") {
            co_return QStringLiteral("Audio saved to ") + path;
        }
        co_return answer;
    }
    const QString speed = QString::number(wordsPerMinute(rate));
    // With a voice, the script's $1 to $4 are the program, speed, voice and text, and "tts_speak"
    // fills $0. They travel as arguments, not as part of the script, so quotes or dollar signs in
    // the text are not interpreted by the shell.
    const std::optional<QString> voice = read.text(u"voice");
    // Detached: the speech goes on after the answer, and nothing waits for it.
    const std::optional<QString> failure =
        voice ? ProgramLookup::startDetached(QStringLiteral("zsh"),
                                             {QStringLiteral("-f"), QStringLiteral("-c"), kVoiceScript,
                                              QStringLiteral("tts_speak"), *espeak, speed, *voice, *text})
              : ProgramLookup::startDetached(QStringLiteral("espeak-ng"),
                                             {QStringLiteral("-s"), speed, QStringLiteral("--"), *text});
    // Covers only a failed start; trouble during the speech itself does not reach the answer.
    if (failure) {
        co_return *failure;
    }
    co_return speakingText(*text);
}

std::expected<QImage, QString> QrGenerateExecutor::render(const QByteArray& bytes, qint64 size) {
    // Version 0 lets the library pick the smallest code that fits, and level M can restore about
    // 15 percent of damaged data. The result is null for empty content or more than the largest
    // code holds.
    const std::unique_ptr<QRcode, QrCodeDeleter> code(QRcode_encodeData(
        int(bytes.size()), reinterpret_cast<const unsigned char*>(bytes.constData()), 0, QR_ECLEVEL_M));
    if (!code) {
        return std::unexpected(QStringLiteral("Error: could not generate QR code"));
    }
    // Checked before the image is allocated, and a size of at least 1 keeps the division in
    // moduleAt defined.
    if (size < 1 || size > kMaxSize) {
        return std::unexpected(QStringLiteral("Error: could not render QR code image"));
    }
    const int modules = code->width;
    const int total = modules + 2 * kQuietZoneModules;
    QImage image(static_cast<int>(size), static_cast<int>(size), QImage::Format_Grayscale8);
    if (image.isNull()) {
        return std::unexpected(QStringLiteral("Error: could not render QR code image"));
    }
    // Each pixel takes the module under it, so edges stay sharp at any size.
    const auto moduleAt = [&](int pixel) { return int(qint64(pixel) * total / size) - kQuietZoneModules; };
    // With 21 modules and a size of 290, pixel 40 gives 40 * 29 / 290 - 4 = 0, the first module;
    // pixel 0 gives -4, in the margin.
    for (int y = 0; y < image.height(); ++y) {
        // QImage pads its rows to four bytes, so each row is fetched by scanLine and not computed
        // from the width.
        uchar* line = image.scanLine(y);
        const int row = moduleAt(y);
        for (int x = 0; x < image.width(); ++x) {
            const int column = moduleAt(x);
            // The range tests come first, so a margin pixel does not index the data. The lowest
            // bit of a module's byte says dark; the other bits carry the library's own marks.
            const bool dark = row >= 0 && row < modules && column >= 0 && column < modules &&
                              (code->data[row * modules + column] & 1);
            line[x] = dark ? 0 : 255;
        }
    }
    return image;
}

QString QrGenerateExecutor::run(const ToolArguments& arguments, const ToolContext& context) const {
    const std::optional<QString> content = arguments.text(u"content");
    const std::optional<QString> output = arguments.text(u"output_path");
    if (!content || !output) {
        return QStringLiteral("Error: missing content or output_path");
    }
    const qint64 size = arguments.wholeNumber(u"size").value_or(kDefaultSize);
    const QString path = ToolPaths::resolvePath(*output, context.workingDirectory);
    const std::expected<QImage, QString> image = render(content->toUtf8(), size);
    if (!image) {
        return image.error();
    }
    // The PNG is built in memory first, so a failed rendering or encoding leaves the disk
    // untouched.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!QImageWriter(&buffer, "png").write(*image)) {
        return QStringLiteral("Error: could not convert QR code to PNG");
    }
    const auto place = JudgedPlaces::find(context, path);
    if (!place) {
        return place.error();
    }
    // The image goes only where the model pointed: a missing folder is not made.
    const auto folder = JudgedPlaces::parent(*place, false);
    if (!folder) {
        return QStringLiteral("Error writing QR code: ") + qt_error_string(folder.error());
    }
    // Writes by the folder and name taken from the judged place; `path` itself serves only the
    // answer.
    if (const auto written =
            AtomicFile::writeIn(folder->folder, folder->name, [&png](const auto& sink) { return sink(png); });
        !written) {
        return QStringLiteral("Error writing QR code: ") + qt_error_string(written.error());
    }
    // One `arg` fills both places of %1: a size of 512 reads (512x512px).
    return QStringLiteral("QR code saved to ") + path + QStringLiteral(" (%1x%1px)").arg(size);
}

QStringList registerMediaTools(ToolRoutingTable& table, std::shared_ptr<const ProcessRunner> runner) {
    return table.addAll({
        {QStringLiteral("pdf_extract"), std::make_shared<PdfExtractExecutor>()},
        {QStringLiteral("tts_speak"), std::make_shared<TtsSpeakExecutor>(std::move(runner))},
        {QStringLiteral("qr_generate"), std::make_shared<QrGenerateExecutor>()},
    });
}

} // namespace tolva
