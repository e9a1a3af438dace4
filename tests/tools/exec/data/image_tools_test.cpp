// The image tools on pictures ImageMagick makes, their answers and outputs
// checked with ImageMagick's identify.

#include "support/qt_printers.h"
#include "tools/exec/image_tools.h"
#include "tools/exec/tool_harness.h"

#include <QFileInfo>
#include <QJsonObject>
#include <QtEndian>
#include <cmath>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using test::programOutput;

// An animated GIF of solid frames in red, blue and green by turns, written by
// hand: ImageMagick takes seconds to write even a tiny one on a busy machine.
// Each pixel is coded right after a clear code, so every code stays three bits.
QByteArray animatedGif(quint16 width, quint16 height, int frames) {
    // GIF stores its 16-bit numbers low byte first: 20 becomes 14 00.
    const auto le16 = [](QByteArray& out, quint16 value) {
        out.append(char(value & 0xFF));
        out.append(char(value >> 8));
    };
    QByteArray gif("GIF89a");
    le16(gif, width);
    le16(gif, height);
    // The lengths are given in these appends because the literals contain zero bytes, at which a
    // plain C string would end.
    gif.append("\x81\x00\x00", 3); // a global table of four colours
    // Four colours of three bytes each. The frames use the first three, red, blue and green; the
    // fourth only fills the table.
    gif.append("\xFF\x00\x00\x00\x00\xFF\x00\xFF\x00\x00\x00\x00", 12);
    gif.append("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19);
    for (int frame = 0; frame < frames; ++frame) {
        gif.append("\x21\xF9\x04\x04\x0A\x00\x00\x00", 8);
        gif.append("\x2C\x00\x00\x00\x00", 5);
        le16(gif, width);
        le16(gif, height);
        gif.append('\x00');
        gif.append('\x02'); // the smallest code size
        QByteArray data;
        quint32 bits = 0;
        int used = 0;
        // Packs three-bit codes from the low end of each byte upwards. The codes 4, 0, 4 make 4 +
        // (0 << 3) + (4 << 6) = 260, so the byte 04 goes out and one bit, a 1, waits for the next
        // code.
        const auto code = [&](quint32 value) {
            bits |= value << used;
            used += 3;
            // Fewer than 8 bits wait before a call and 3 are added, so at most one byte leaves per
            // code.
            while (used >= 8) {
                data.append(char(bits & 0xFF));
                bits >>= 8;
                used -= 8;
            }
        };
        for (int pixel = 0; pixel < width * height; ++pixel) {
            // Clearing before each pixel empties the reader's table, so it does not grow to the
            // point where codes become four bits wide.
            code(4); // clear
            // The colour index: frame 0 is red, 1 blue, 2 green, and frame 3 red again.
            code(quint32(frame % 3));
        }
        code(5); // end
        // The last bits seldom fill a byte. A frame of 20 x 10 has 401 codes or 1203 bits, which
        // is 150 bytes and 3 bits over, so 151 bytes are written.
        if (used > 0) {
            data.append(char(bits & 0xFF));
        }
        // The length of a block is a single byte, so longer data is split into blocks of at most
        // 255.
        for (qsizetype at = 0; at < data.size(); at += 255) {
            const QByteArray block = data.mid(at, 255);
            gif.append(char(block.size()));
            gif.append(block);
        }
        // A block of length zero ends the frame's data; without it a reader would take the next
        // frame for more pixels.
        gif.append('\x00');
    }
    gif.append('\x3B');
    return gif;
}

// `png` with an acTL chunk announcing `frames` frames after its header chunk, as
// an animated PNG begins; readers that know no animation show its first image.
QByteArray announcingFrames(const QByteArray& png, quint32 frames) {
    // PNG stores its numbers high byte first, the other way round from GIF.
    const auto big32 = [](quint32 value) {
        QByteArray out(4, '\0');
        qToBigEndian(value, out.data());
        return out;
    };
    // The chunk's name, the number of frames and the number of plays, where 0 means without end.
    const QByteArray body = QByteArray("acTL") + big32(frames) + big32(0);
    // The checksum covers the name and the data but not the length, so it is computed over the
    // body alone. It starts with all bits set and is inverted when written, as PNG asks.
    quint32 crc = 0xFFFFFFFF;
    for (const char byte : body) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit) {
            // The bracket is all ones when the lowest bit is set and zero otherwise, so the
            // polynomial is mixed in only for a set bit, without a branch.
            crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
        }
    }
    // 33 bytes. The second 8 are the length and name of the header chunk, and 13 is its fixed data
    // size.
    constexpr qsizetype kAfterHeader = 8 + 8 + 13 + 4; // signature, IHDR with its checksum
    // The length of 8 counts just the two numbers, not the name or the checksum. The chunk has to
    // come before the image data for a reader to take the file as animated, and right after the
    // header is early enough.
    return png.left(kAfterHeader) + big32(8) + body + big32(~crc) + png.mid(kAfterHeader);
}

class ImageTools : public testing::Test, public test::TemporaryProject {
protected:
    ImageTools() { registerImageTools(table); }

    QString call(const QString& tool, const QJsonObject& arguments) const {
        return test::callTool(table, tool, arguments, root());
    }

    // A picture made by ImageMagick's convert from `arguments`, written to `name`
    // in the format its extension names, or `coder` ("png:") says.
    QString make(const QString& name, QStringList arguments, const QString& coder = {}) const {
        // convert expects the output last. The list is taken by value, so adding to it does not
        // touch the caller's.
        arguments.append(coder + path(name));
        programOutput(QStringLiteral("convert"), arguments);
        EXPECT_TRUE(QFileInfo::exists(path(name))) << name.toStdString();
        return path(name);
    }

    // identify's answer for `file` in `format`, one line per frame.
    static QStringList identify(const QString& file, const QString& format) {
        // identify puts nothing between the frames of one file, so the format brings its own line
        // feed. The empty piece after the last one is skipped.
        const QString out =
            programOutput(QStringLiteral("identify"), {QStringLiteral("-format"), format + u'\n', file});
        return out.split(u'\n', Qt::SkipEmptyParts);
    }

    ToolRoutingTable table;
};

TEST_F(ImageTools, ImageInfoReportsWhatIdentifyReadsAndDpiOnlyWhereTheFileDeclaresIt) {
    // The rows cover both units, a file without any resolution and one with a bare aspect ratio,
    // which is no DPI. 40 pixels per centimetre are 40 * 2.54 = 101.6 per inch.
    struct Case {
        QString name;
        QStringList convert;
        QString identifier;
        // The DPI line's value; empty for none.
        QString dpi;
        QString coder = {};
    } cases[] = {
        {QStringLiteral("declared.png"),
         {"-size", "800x600", "xc:red", "-units", "PixelsPerInch", "-density", "72"},
         QStringLiteral("public.png"),
         QStringLiteral("72.0")},
        {QStringLiteral("plain.png"),
         {"-size", "40x30", "xc:blue", "-strip"},
         QStringLiteral("public.png"),
         QString()},
        {QStringLiteral("dense.jpg"),
         {"-size", "50x40", "xc:green", "-units", "PixelsPerInch", "-density", "300"},
         QStringLiteral("public.jpeg"),
         QStringLiteral("300.0")},
        {QStringLiteral("metric.jpg"),
         {"-size", "50x40", "xc:green", "-units", "PixelsPerCentimeter", "-density", "40"},
         QStringLiteral("public.jpeg"),
         QStringLiteral("101.6")},
        {QStringLiteral("aspect.jpg"),
         {"-size", "50x40", "xc:green", "-units", "Undefined", "-density", "2"},
         QStringLiteral("public.jpeg"),
         QString()},
        {QStringLiteral("anim.gif"), {}, QStringLiteral("com.compuserve.gif"), QString()},
        {QStringLiteral("scan.tiff"),
         {"-size", "10x10", "xc:red", "-units", "PixelsPerInch", "-density", "150"},
         QStringLiteral("public.tiff"),
         QStringLiteral("150.0")},
        // The content tells the format, not the name.
        {QStringLiteral("misnamed.jpg"),
         {"-size", "8x8", "xc:red", "-strip"},
         QStringLiteral("public.png"),
         QString(),
         QStringLiteral("png:")},
    };
    for (const Case& c : cases) {
        // An empty argument list marks the GIF, which is built by hand and not by convert.
        const QString file =
            c.convert.isEmpty() ? write(c.name, animatedGif(20, 10, 3)) : make(c.name, c.convert, c.coder);
        // One line per frame: size, the unit the file declares and the resolution in it.
        const QStringList frames = identify(file, QStringLiteral("%w %h %U %x"));
        // Asserted, because first is taken from the list and split below.
        ASSERT_EQ(frames.size(), c.name == u"anim.gif" ? 3 : 1) << c.name.toStdString();
        const QStringList first = frames.first().split(u' ');
        QStringList expected{QStringLiteral("Dimensions: %1 x %2").arg(first[0], first[1])};
        if (!c.dpi.isEmpty()) {
            expected.append(QStringLiteral("DPI: ") + c.dpi);
            // identify reads the same resolution; a PNG's metres round to it.
            const double perInch =
                first[2] == u"PixelsPerCentimeter" ? first[3].toDouble() * 2.54 : first[3].toDouble();
            // A PNG keeps whole pixels per metre: 72 per inch are 2834.6, stored as 2835, which
            // reads back as 72.009. The tolerance covers that.
            EXPECT_NEAR(perInch, c.dpi.toDouble(), 0.05) << c.name.toStdString();
        } else {
            // Makes sure the picture really declares no unit, or the missing DPI line would prove
            // nothing.
            EXPECT_EQ(first[2], QStringLiteral("Undefined")) << c.name.toStdString();
        }
        expected.append(QStringLiteral("Format: ") + c.identifier);
        expected.append(QStringLiteral("File size: %1 bytes").arg(QFileInfo(file).size()));
        expected.append(QStringLiteral("Frames: %1").arg(frames.size()));
        // The whole answer is compared, so a DPI line where none belongs fails as surely as a
        // missing one.
        EXPECT_EQ(call(QStringLiteral("image_info"), {{"path", c.name}}), expected.join(u'\n'))
            << c.name.toStdString();
    }
}

TEST_F(ImageTools, ImageInfoCountsTheFramesAnAnimatedPngAnnounces) {
    // Stripped, so that no resolution is declared and the answer below has no DPI line.
    const QString still = make(QStringLiteral("still.png"), {"-size", "12x8", "xc:red", "-strip"});
    QFile file(still);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString animated = write(QStringLiteral("animated.png"), announcingFrames(file.readAll(), 4));
    // identify still finds a single image. The 4 frames in the next answer can therefore only come
    // from the announcing chunk, not from counting pictures.
    EXPECT_EQ(identify(animated, QStringLiteral("%w %h")), QStringList{QStringLiteral("12 8")});
    EXPECT_EQ(call(QStringLiteral("image_info"), {{"path", "animated.png"}}),
              QStringLiteral("Dimensions: 12 x 8\nFormat: public.png\nFile size: %1 bytes\nFrames: 4")
                  .arg(QFileInfo(animated).size()));
}

TEST_F(ImageTools, ImageInfoRefusesWhatIsNoImage) {
    write(QStringLiteral("notes.txt"), "not a picture");
    EXPECT_EQ(call(QStringLiteral("image_info"), {}), QStringLiteral("Error: missing path"));
    EXPECT_EQ(call(QStringLiteral("image_info"), {{"path", "gone.png"}}),
              QStringLiteral("Error: image file not found: ") + path(QStringLiteral("gone.png")));
    EXPECT_EQ(call(QStringLiteral("image_info"), {{"path", "notes.txt"}}),
              QStringLiteral("Error: could not read image"));
    // The folder exists, so the answer is that it cannot be read, not that it was not found.
    EXPECT_EQ(call(QStringLiteral("image_info"), {{"path", "."}}),
              QStringLiteral("Error: could not read image"));
}

TEST_F(ImageTools, ImageResizeFitsOrSetsTheSizeAsIdentifyThenReads) {
    const QString portrait = make(QStringLiteral("portrait.png"), {"-size", "300x600", "xc:red"});
    // One bound limits the longer side: for 300 x 600 a max_width of 100 gives the factor 100 /
    // 600 and so 50 x 100. It wins over max_height and over an exact size. Width with height sets
    // both sides as they are, even if that distorts the picture.
    struct Case {
        QJsonObject arguments;
        QString size;
    } cases[] = {
        {{{"max_width", 100}}, QStringLiteral("50 100")},
        {{{"max_height", 60}}, QStringLiteral("30 60")},
        {{{"max_width", 100}, {"max_height", 10}}, QStringLiteral("50 100")},
        {{{"max_width", 100}, {"width", 10}, {"height", 10}}, QStringLiteral("50 100")},
        {{{"width", 30}, {"height", 20}}, QStringLiteral("30 20")},
        // A picture within the bounds keeps its size.
        {{{"max_width", 1000}}, QStringLiteral("300 600")},
    };
    const QString output = path(QStringLiteral("out.png"));
    // A copy, since the paths are added to the arguments of each case.
    for (Case c : cases) {
        // The output of the case before is removed, so that a call that writes nothing cannot pass
        // on an old file.
        QFile::remove(output);
        c.arguments.insert(QStringLiteral("path"), QStringLiteral("portrait.png"));
        c.arguments.insert(QStringLiteral("output_path"), QStringLiteral("out.png"));
        EXPECT_EQ(call(QStringLiteral("image_resize"), c.arguments),
                  QStringLiteral("Resized %1 to %2")
                      .arg(output, QString(c.size).replace(u' ', QStringLiteral(" x "))));
        EXPECT_EQ(identify(output, QStringLiteral("%w %h %m")), QStringList{c.size + QStringLiteral(" PNG")});
    }
    // With an output path given, the source keeps its size through all the cases.
    EXPECT_EQ(identify(portrait, QStringLiteral("%w %h")), QStringList{QStringLiteral("300 600")});

    // Without an output path the picture is scaled in place.
    EXPECT_EQ(call(QStringLiteral("image_resize"), {{"path", "portrait.png"}, {"max_height", 200}}),
              QStringLiteral("Resized %1 to 100 x 200").arg(portrait));
    // 200 / 600 is a third, so the width of 300 becomes 100.
    EXPECT_EQ(identify(portrait, QStringLiteral("%w %h %m")), QStringList{QStringLiteral("100 200 PNG")});
}

TEST_F(ImageTools, ImageResizeRefusesUnusableSizesAndWritesNothing) {
    make(QStringLiteral("in.png"), {"-size", "20x20", "xc:red"});
    write(QStringLiteral("anim.gif"), animatedGif(20, 10, 2));
    const QString sizeError = QStringLiteral("Error: specify max_width, max_height, or width+height");
    // One side alone is no size, and a number in a string counts as not given. A zero is given but
    // too small, hence the other message. The GIF is refused because without an output path it
    // would have to be written back in its own format.
    struct Case {
        QJsonObject arguments;
        QString beginning;
    } cases[] = {
        {{{"path", "in.png"}, {"width", 30}}, sizeError},
        {{{"path", "in.png"}, {"height", 30}}, sizeError},
        {{{"path", "in.png"}, {"max_width", "100"}}, sizeError},
        {{{"path", "in.png"}}, sizeError},
        {{{"path", "in.png"}, {"max_width", 0}}, QStringLiteral("Error: the size must be at least 1 pixel")},
        {{{"path", "in.png"}, {"width", -3}, {"height", 5}},
         QStringLiteral("Error: the size must be at least 1 pixel")},
        {{{"path", "in.png"}, {"width", 1000000}, {"height", 1000000}},
         QStringLiteral("Error: 1000000 x 1000000 is too large")},
        {{{"path", "anim.gif"}, {"max_width", 5}},
         QStringLiteral("Error: cannot write images in the format 'gif'")},
        {{{"path", "in.png"}, {"output_path", "no/such/folder/x.png"}, {"max_width", 5}},
         QStringLiteral("Error: could not write ") + path(QStringLiteral("no/such/folder/x.png"))},
        {{{"path", "gone.png"}, {"max_width", 5}},
         QStringLiteral("Error: image file not found: ") + path(QStringLiteral("gone.png"))},
        {{{"max_width", 5}}, QStringLiteral("Error: missing path")},
    };
    for (const Case& c : cases) {
        const QString answer = call(QStringLiteral("image_resize"), c.arguments);
        EXPECT_TRUE(answer.startsWith(c.beginning)) << answer.toStdString();
    }
    EXPECT_EQ(identify(path(QStringLiteral("in.png")), QStringLiteral("%w %h")),
              QStringList{QStringLiteral("20 20")});
    // Just the two pictures made above: no refused call has added a file.
    EXPECT_EQ(QDir(root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), 2);
}

TEST_F(ImageTools, ImageConvertWritesTheFormatOfTheExtensionWithTheJpegQuality) {
    make(QStringLiteral("source.png"), {"-size", "80x60", "gradient:red-blue"});
    // A null quality gives 90. A fraction is multiplied by 100 and cut off, not rounded: 0.75
    // gives 75, and 0.29 gives 28.99... and so 28. Extensions are taken without regard to case,
    // and jpg and jpeg name the same format.
    struct Case {
        QString output;
        QJsonValue quality;
        QString identified; // "%m %w %h", and for JPEG " %Q"
        QString format;
    } cases[] = {
        {QStringLiteral("photo.JPG"), QJsonValue(), QStringLiteral("JPEG 80 60 90"), QStringLiteral("jpeg")},
        {QStringLiteral("photo.jpeg"), 0.75, QStringLiteral("JPEG 80 60 75"), QStringLiteral("jpeg")},
        {QStringLiteral("best.jpg"), 1, QStringLiteral("JPEG 80 60 100"), QStringLiteral("jpeg")},
        // 0.29 * 100 is a little below 29 in doubles.
        {QStringLiteral("low.jpg"), 0.29, QStringLiteral("JPEG 80 60 28"), QStringLiteral("jpeg")},
        {QStringLiteral("plain.bmp"), QJsonValue(), QStringLiteral("BMP3 80 60"), QStringLiteral("bmp")},
        {QStringLiteral("web.webp"), QJsonValue(), QStringLiteral("WEBP 80 60"), QStringLiteral("webp")},
        {QStringLiteral("scan.TIFF"), QJsonValue(), QStringLiteral("TIFF 80 60"), QStringLiteral("tiff")},
        {QStringLiteral("we ird;'$(x).png"), QJsonValue(), QStringLiteral("PNG 80 60"),
         QStringLiteral("png")},
    };
    for (const Case& c : cases) {
        QJsonObject arguments{{"path", "source.png"}, {"output_path", c.output}};
        if (!c.quality.isUndefined()) {
            arguments.insert(QStringLiteral("quality"), c.quality);
        }
        EXPECT_EQ(call(QStringLiteral("image_convert"), arguments),
                  QStringLiteral("Converted %1 to %2 (%3, 80 x 60)")
                      .arg(path(QStringLiteral("source.png")), path(c.output), c.format));
        // A quality is asked for only where the format is JPEG, matching the expected texts of the
        // table.
        const QString format =
            c.format == u"jpeg" ? QStringLiteral("%m %w %h %Q") : QStringLiteral("%m %w %h");
        // Reads the file itself, so the format has to be in its content and not just in its name
        // or the answer.
        EXPECT_EQ(identify(path(c.output), format), QStringList{c.identified}) << c.output.toStdString();
    }
}

TEST_F(ImageTools, ImageConvertRefusesQualitiesAndFormatsItCannotWrite) {
    make(QStringLiteral("source.png"), {"-size", "8x8", "xc:red"});
    // A percentage such as 85 is refused, not scaled down. 1e300 fits no integer, so the range has
    // to be checked on the fraction before it is converted. A name without an extension yields the
    // empty format.
    struct Case {
        QJsonObject arguments;
        QString beginning;
    } cases[] = {
        {{{"output_path", "x.jpg"}, {"quality", 85}},
         QStringLiteral("Error: quality must be a fraction from 0 to 1")},
        {{{"output_path", "x.jpg"}, {"quality", -0.1}},
         QStringLiteral("Error: quality must be a fraction from 0 to 1")},
        {{{"output_path", "x.jpg"}, {"quality", 1e300}},
         QStringLiteral("Error: quality must be a fraction from 0 to 1")},
        {{{"output_path", "x.gif"}}, QStringLiteral("Error: cannot write images in the format 'gif'")},
        {{{"output_path", "x.heic"}}, QStringLiteral("Error: cannot write images in the format 'heic'")},
        {{{"output_path", "noextension"}}, QStringLiteral("Error: cannot write images in the format ''")},
        {{{"output_path", 5}}, QStringLiteral("Error: missing path or output_path")},
    };
    // Copied, because the source path is added to each case's arguments.
    for (Case c : cases) {
        c.arguments.insert(QStringLiteral("path"), QStringLiteral("source.png"));
        const QString answer = call(QStringLiteral("image_convert"), c.arguments);
        EXPECT_TRUE(answer.startsWith(c.beginning)) << answer.toStdString();
    }
    EXPECT_EQ(call(QStringLiteral("image_convert"), {{"path", "gone.png"}, {"output_path", "x.png"}}),
              QStringLiteral("Error: image file not found: ") + path(QStringLiteral("gone.png")));
    // Only the source is left: neither a refused quality or format nor the missing source has
    // created an output.
    EXPECT_EQ(QDir(root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("source.png")});
}

} // namespace
} // namespace tolva
