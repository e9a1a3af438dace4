#pragma once

#include <QFile>
#include <QString>
#include <optional>

namespace tolva::ImageHeader {

// What an image file declares about itself in its header, read without decoding
// any pixels.
struct Facts {
    // Horizontal dots per inch, only where the file states them: a PNG's pHYs in
    // metres (rounded to whole dots per inch, as its writers mean them), a JPEG's
    // JFIF density or its EXIF resolution, a TIFF's resolution tags. Nothing for
    // files that state none or only an aspect ratio.
    std::optional<double> dotsPerInch;
    // The frames an animated PNG announces (acTL); other formats are counted by
    // their decoder.
    std::optional<qint64> frames;
};

// What the header of a file open for reading says, read from its start.
Facts read(QFile& file);

} // namespace tolva::ImageHeader
