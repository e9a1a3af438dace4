/*
 * Finds the resolution and frame count that an image file declares, choosing a parser by the
 * file's first bytes. PNG chunks and JPEG segments are walked up to the pixels, and a TIFF
 * directory is looked up by offset. `tiffResolution` reads through a callback, so the same code
 * serves a TIFF file and the EXIF block inside a JPEG. Damaged or unknown input leaves fields
 * empty rather than raising an error. The file's position is moved, so a caller sharing the file
 * has to seek before using it again.
 */
#include "tools/exec/image_header.h"

#include <QFile>
#include <QtEndian>
#include <cmath>
#include <functional>

namespace tolva::ImageHeader {

namespace {

// One inch is 0.0254 metres, so dots per metre times this gives dots per inch: 2835 * 0.0254 =
// 72.009, rounded to 72.
constexpr double kInchesPerMetre = 0.0254;
constexpr double kCentimetresPerInch = 2.54;
// A TIFF directory with more entries than this is not a real one.
constexpr quint16 kMaxDirectoryEntries = 4096;

// Reads `size` bytes at `offset` of some random-access source; fewer at its end.
using ReadAt = std::function<QByteArray(qint64 offset, qint64 size)>;

// Neither this nor `big32` checks bounds: the caller makes sure that the bytes at `at` exist.
quint16 big16(const QByteArray& bytes, qsizetype at) {
    return qFromBigEndian<quint16>(bytes.constData() + at);
}
quint32 big32(const QByteArray& bytes, qsizetype at) {
    return qFromBigEndian<quint32>(bytes.constData() + at);
}

// The horizontal resolution of the first directory of a TIFF structure (a TIFF
// file, or the EXIF block of a JPEG), in dots per inch.
std::optional<double> tiffResolution(const ReadAt& readAt) {
    const QByteArray head = readAt(0, 8);
    if (head.size() < 8) {
        return std::nullopt;
    }
    // The first two bytes set the byte order for every later number, "II" for little-endian and
    // "MM" for big-endian.
    const bool little = head.startsWith("II");
    if (!little && !head.startsWith("MM")) {
        return std::nullopt;
    }
    const auto u16 = [little](const QByteArray& bytes, qsizetype at) {
        return little ? qFromLittleEndian<quint16>(bytes.constData() + at)
                      : qFromBigEndian<quint16>(bytes.constData() + at);
    };
    const auto u32 = [little](const QByteArray& bytes, qsizetype at) {
        return little ? qFromLittleEndian<quint32>(bytes.constData() + at)
                      : qFromBigEndian<quint32>(bytes.constData() + at);
    };
    if (u16(head, 2) != 42) {
        return std::nullopt;
    }
    // Held in 64 bits, so an offset near 4 GiB neither turns negative nor overflows when 2 is
    // added.
    const qint64 directory = u32(head, 4);
    const QByteArray countBytes = readAt(directory, 2);
    if (countBytes.size() < 2 || u16(countBytes, 0) > kMaxDirectoryEntries) {
        return std::nullopt;
    }
    const quint16 count = u16(countBytes, 0);
    // An entry takes 12 bytes: tag (2), type (2), count (4), then a value or the offset of one
    // (4). The entry limit keeps this read to at most 4096 * 12 = 49152 bytes.
    const QByteArray entries = readAt(directory + 2, qint64(count) * 12);
    if (entries.size() < qsizetype(count) * 12) {
        return std::nullopt;
    }
    std::optional<double> resolution;
    int unit = 2; // inches, when the tag is absent
    for (quint16 i = 0; i < count; ++i) {
        const qsizetype at = qsizetype(i) * 12;
        const quint16 tag = u16(entries, at);
        const quint16 type = u16(entries, at + 2);
        constexpr quint16 kXResolution = 0x011A;
        constexpr quint16 kResolutionUnit = 0x0128;
        constexpr quint16 kRational = 5;
        constexpr quint16 kShort = 3;
        if (tag == kXResolution && type == kRational) {
            // A rational is 8 bytes, too long for the entry, so the last field holds its offset.
            // 720000 over 10000 gives 72; a zero denominator leaves the resolution unset.
            const QByteArray rational = readAt(u32(entries, at + 8), 8);
            if (rational.size() == 8 && u32(rational, 4) != 0) {
                resolution = double(u32(rational, 0)) / double(u32(rational, 4));
            }
        } else if (tag == kResolutionUnit && type == kShort) {
            // A short fits in the entry and sits at the start of the value field in either byte
            // order.
            unit = u16(entries, at + 8);
        }
    }
    if (!resolution || *resolution <= 0) {
        return std::nullopt;
    }
    // Decided after the loop, so the order of the two tags does not matter. 118 dots per
    // centimetre become 299.72 per inch.
    switch (unit) {
    case 2:
        return resolution;
    case 3:
        return *resolution * kCentimetresPerInch;
    default: // no absolute unit: only an aspect ratio
        return std::nullopt;
    }
}

Facts pngFacts(QFile& file) {
    Facts facts;
    // Skips the signature that `read` has already matched.
    file.seek(8);
    for (;;) {
        const QByteArray header = file.read(8);
        if (header.size() < 8) {
            break;
        }
        const quint32 length = big32(header, 0);
        const QByteArray type = header.mid(4, 4);
        // Both chunks of interest have to come before the pixel data, so the walk can stop here.
        if (type == "IDAT" || type == "IEND") {
            break;
        }
        if (type == "pHYs" && length >= 9) {
            // Two 4-byte densities, across and down, then a unit byte. Any unit but the metre
            // gives only an aspect ratio.
            const QByteArray data = file.read(9);
            constexpr char kMetre = 1;
            if (data.size() == 9 && data[8] == kMetre && big32(data, 0) > 0) {
                facts.dotsPerInch = std::round(big32(data, 0) * kInchesPerMetre);
            }
            // Goes back to the start of the chunk's data, from which the skip at the end of the
            // loop counts.
            file.seek(file.pos() - 9);
        } else if (type == "acTL" && length >= 8) {
            const QByteArray data = file.read(8);
            if (data.size() == 8 && big32(data, 0) > 0) {
                facts.frames = big32(data, 0);
            }
            file.seek(file.pos() - 8);
        }
        // The data and its checksum.
        if (!file.seek(file.pos() + qint64(length) + 4)) {
            break;
        }
    }
    return facts;
}

Facts jpegFacts(QFile& file) {
    // Kept apart until the end, so that JFIF wins over EXIF whichever segment comes first.
    std::optional<double> jfif;
    std::optional<double> exif;
    file.seek(2);
    for (;;) {
        const QByteArray marker = file.read(2);
        if (marker.size() < 2 || quint8(marker[0]) != 0xFF) {
            break;
        }
        const quint8 code = quint8(marker[1]);
        if (code == 0xFF) { // fill byte
            // Steps back one byte, since the second 0xFF may itself begin the marker: FF FF E0 is
            // read as FF FF, then as FF E0.
            file.seek(file.pos() - 1);
            continue;
        }
        if (code == 0x01 || (code >= 0xD0 && code <= 0xD7)) { // no length follows
            continue;
        }
        if (code == 0xDA || code == 0xD9) { // the pixels begin, or the image ends
            break;
        }
        const QByteArray lengthBytes = file.read(2);
        // The length includes its own two bytes; a smaller one would make the read below negative.
        if (lengthBytes.size() < 2 || big16(lengthBytes, 0) < 2) {
            break;
        }
        const QByteArray segment = file.read(big16(lengthBytes, 0) - 2);
        if (code == 0xE0 && segment.startsWith(QByteArrayView("JFIF\0", 5)) && segment.size() >= 14) {
            // Unit 0 states only an aspect ratio and leaves `jfif` empty, so an EXIF resolution
            // can still count.
            const int units = quint8(segment[7]);
            const double density = big16(segment, 8);
            if (density > 0 && units == 1) {
                jfif = density;
            } else if (density > 0 && units == 2) {
                jfif = density * kCentimetresPerInch;
            }
        } else if (code == 0xE1 && segment.startsWith(QByteArrayView("Exif\0\0", 6))) {
            // Offsets in the EXIF block count from the TIFF header, which follows the 6-byte mark.
            const QByteArray tiff = segment.mid(6);
            exif = tiffResolution([&tiff](qint64 offset, qint64 size) {
                return offset < 0 || offset >= tiff.size() ? QByteArray() : tiff.mid(offset, size);
            });
        }
    }
    return Facts{.dotsPerInch = jfif ? jfif : exif, .frames = std::nullopt};
}

} // namespace

Facts read(QFile& file) {
    if (!file.seek(0)) {
        return {};
    }
    const QByteArray magic = file.peek(8);
    if (magic == QByteArrayView("\x89PNG\r\n\x1A\n", 8)) {
        return pngFacts(file);
    }
    if (magic.startsWith("\xFF\xD8")) {
        return jpegFacts(file);
    }
    // The lengths are given because the marks contain a NUL, at which a view of a plain literal
    // would end.
    if (magic.startsWith(QByteArrayView("II*\0", 4)) || magic.startsWith(QByteArrayView("MM\0*", 4))) {
        return Facts{.dotsPerInch = tiffResolution([&file](qint64 offset, qint64 size) {
                         return offset < 0 || !file.seek(offset) ? QByteArray() : file.read(size);
                     }),
                     .frames = std::nullopt};
    }
    return {};
}

} // namespace tolva::ImageHeader
