/*
 * Checks a project folder for what an App Store submission needs and returns one result per check.
 * Most checks ask findFile() for the first entry whose path contains a given text; the Info.plist
 * found this way is also read, from either its XML or its binary form, into a flat map of key to
 * text. Both readers give the same kind of map, so the checks need not know which form the file
 * had. A property list that fails to parse gives no map at all, and the key checks are then
 * replaced by a single warning.
 */
#include "tools/exec/app_store_service.h"

#include "tools/exec/sorted_walk.h"
#include "tools/exec/text_file.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QXmlStreamReader>
#include <bit>

namespace tolva {

namespace {

using Category = AppStoreCheck::CheckCategory;
using Status = AppStoreCheck::CheckStatus;

QString joined(const QString& dir, const QString& relative) {
    return dir.endsWith(u'/') ? dir + relative : dir + u'/' + relative;
}

// The plain text of one XML property-list value, the reader on its start
// element; nested containers are skipped and give no text.
QString valueText(QXmlStreamReader& reader) {
    // This is a view into the reader, so it must be compared before the reader moves on. Each
    // branch below leaves the reader at the end of the value, where the caller's loop expects to
    // find the next key.
    const QStringView kind = reader.name();
    if (kind == u"true" || kind == u"false") {
        const QString text = kind == u"true" ? QStringLiteral("1") : QStringLiteral("0");
        reader.skipCurrentElement();
        return text;
    }
    if (kind == u"dict" || kind == u"array") {
        reader.skipCurrentElement();
        return {};
    }
    // Strings, numbers and dates come out as written in the file, without conversion.
    return reader.readElementText(QXmlStreamReader::IncludeChildElements);
}

// Reads the binary property-list form: a header, objects, a table of their
// offsets and a trailer saying where the top object is.
class BinaryPropertyList {
public:
    // Only a reference is kept, so the array must outlive this object; readPropertyList() holds it
    // in a local variable during the call.
    explicit BinaryPropertyList(const QByteArray& bytes) : bytes_(bytes) {}

    std::optional<QHash<QString, QString>> topDictionary() {
        // The 8-byte header and the 32-byte trailer must both fit, or the trailer's position would
        // fall inside the header or before the file.
        if (bytes_.size() < 8 + 32 || !bytes_.startsWith("bplist00")) {
            return std::nullopt;
        }
        const qsizetype trailer = bytes_.size() - 32;
        offsetSize_ = quint8(bytes_[trailer + 6]);
        refSize_ = quint8(bytes_[trailer + 7]);
        const auto count = unsignedAt(trailer + 8, 8);
        const auto top = unsignedAt(trailer + 16, 8);
        const auto table = unsignedAt(trailer + 24, 8);
        // The order matters: a zero offset size is ruled out before the division, and a table
        // beyond the trailer before the unsigned subtraction, which would wrap. The last test
        // makes the whole table fit: with the trailer at 76, the table at 70 and 1-byte offsets,
        // at most 6 objects are accepted.
        if (!count || !top || !table || offsetSize_ == 0 || refSize_ == 0 || *top >= *count ||
            *table > quint64(trailer) || *count > (quint64(trailer) - *table) / offsetSize_) {
            return std::nullopt;
        }
        objectCount_ = *count;
        table_ = qsizetype(*table);
        const std::optional<qsizetype> start = objectStart(*top);
        // The high four bits of an object's first byte give its type, and 0xD is a dictionary.
        if (!start || (quint8(bytes_[*start]) >> 4) != 0xD) {
            return std::nullopt;
        }
        const std::optional<std::pair<quint64, qsizetype>> entries = lengthAt(*start);
        // A count larger than the file is refused here, which bounds the loop and keeps the
        // position arithmetic below from overflowing.
        if (!entries || entries->first > quint64(bytes_.size())) {
            return std::nullopt;
        }
        QHash<QString, QString> values;
        for (quint64 i = 0; i < entries->first; ++i) {
            // All key references come first, then all value references. For a marker 0xD3 at
            // position 8 with 1-byte references, the contents start at 9: keys at 9 to 11, values
            // at 12 to 14, so entry 1 pairs 10 with 13.
            const auto keyRef = unsignedAt(entries->second + qsizetype(i * refSize_), refSize_);
            const auto valueRef =
                unsignedAt(entries->second + qsizetype((entries->first + i) * refSize_), refSize_);
            if (!keyRef || !valueRef) {
                return std::nullopt;
            }
            const std::optional<std::pair<bool, QString>> key = text(*keyRef);
            const std::optional<std::pair<bool, QString>> value = text(*valueRef);
            // A key must be a string, while a value may be of another type. One unreadable entry
            // rejects the whole dictionary.
            if (!key || !key->first || !value) {
                return std::nullopt;
            }
            values.insert(key->second, value->second);
        }
        return values;
    }

private:
    std::optional<quint64> unsignedAt(qsizetype at, int size) const {
        // Sizes come from the file and may be as large as 32768, so this test is what protects the
        // callers that pass them on unchecked.
        if (at < 0 || size < 1 || size > 8 || at + size > bytes_.size()) {
            return std::nullopt;
        }
        quint64 value = 0;
        for (int i = 0; i < size; ++i) {
            // Numbers are stored with the highest byte first: 0x01 0x2C gives 1 * 256 + 44 = 300.
            value = (value << 8) | quint8(bytes_[at + i]);
        }
        return value;
    }

    std::optional<qsizetype> objectStart(quint64 ref) const {
        if (ref >= objectCount_) {
            return std::nullopt;
        }
        const auto offset = unsignedAt(table_ + qsizetype(ref * offsetSize_), offsetSize_);
        // An object must lie between the 8-byte header and the offset table. This also guarantees
        // that its marker byte can be read without another check.
        if (!offset || *offset < 8 || *offset >= quint64(table_)) {
            return std::nullopt;
        }
        return qsizetype(*offset);
    }

    // The count of a container or string object and where its contents begin.
    std::optional<std::pair<quint64, qsizetype>> lengthAt(qsizetype at) const {
        // Lengths up to 14 sit in the low four bits. The value 15 says that an integer object with
        // the real length follows: 0x5F 0x10 0x14 is a string of 20 characters whose text begins
        // three bytes after the marker.
        const quint8 low = quint8(bytes_[at]) & 0x0F;
        if (low != 0x0F) {
            return std::pair<quint64, qsizetype>(low, at + 1);
        }
        if (at + 1 >= bytes_.size() || (quint8(bytes_[at + 1]) >> 4) != 0x1) {
            return std::nullopt;
        }
        const int size = 1 << (quint8(bytes_[at + 1]) & 0x0F);
        const auto length = unsignedAt(at + 2, size);
        if (!length) {
            return std::nullopt;
        }
        return std::pair<quint64, qsizetype>(*length, at + 2 + size);
    }

    // The plain text of a value, and whether it was a string; containers and data
    // give no text.
    std::optional<std::pair<bool, QString>> text(quint64 ref) const {
        const std::optional<qsizetype> at = objectStart(ref);
        if (!at) {
            return std::nullopt;
        }
        const quint8 marker = quint8(bytes_[*at]);
        switch (marker >> 4) {
        case 0x0:
            // 0x08 is false and 0x09 is true, given as "0" and "1" just as the XML reader does.
            // Other markers of this group, such as null, give empty text.
            if (marker == 0x08 || marker == 0x09) {
                return std::pair(false, marker == 0x09 ? QStringLiteral("1") : QStringLiteral("0"));
            }
            return std::pair(false, QString());
        case 0x1: {
            const int size = 1 << (marker & 0x0F);
            const auto value = unsignedAt(*at + 1, std::min(size, 8));
            if (!value) {
                return std::nullopt;
            }
            // Eight-byte integers are signed and shorter ones are not: a single byte 0xFF gives
            // "255", eight of them give "-1".
            return std::pair(false, size == 8 ? QString::number(qint64(*value)) : QString::number(*value));
        }
        case 0x2: {
            const int size = 1 << (marker & 0x0F);
            const auto value = unsignedAt(*at + 1, size);
            // Only the two IEEE widths can be reinterpreted as a float or a double; another width
            // makes the value unreadable.
            if (!value || (size != 4 && size != 8)) {
                return std::nullopt;
            }
            double real = 0;
            if (size == 8) {
                real = std::bit_cast<double>(*value);
            } else {
                real = std::bit_cast<float>(quint32(*value));
            }
            return std::pair(false, QString::number(real));
        }
        case 0x5:
        case 0x6: {
            const auto length = lengthAt(*at);
            const quint64 units = length ? length->first : 0;
            const quint64 bytes = (marker >> 4) == 0x5 ? units : units * 2;
            if (!length || bytes > quint64(bytes_.size() - length->second)) {
                return std::nullopt;
            }
            if ((marker >> 4) == 0x5) {
                return std::pair(true,
                                 QString::fromLatin1(bytes_.constData() + length->second, qsizetype(units)));
            }
            QString string(qsizetype(units), Qt::Uninitialized);
            for (quint64 i = 0; i < units; ++i) {
                // Each UTF-16 unit is stored high byte first, so 0x00 0x41 becomes "A". Characters
                // outside the basic plane keep their two surrogate units.
                string[qsizetype(i)] =
                    QChar(char16_t((quint8(bytes_[length->second + qsizetype(2 * i)]) << 8) |
                                   quint8(bytes_[length->second + qsizetype(2 * i + 1)])));
            }
            return std::pair(true, string);
        }
        default:
            // Containers, data and dates give empty text rather than a failure, so a dictionary
            // that holds an array can still be read for its other keys.
            return std::pair(false, QString());
        }
    }

    const QByteArray& bytes_;
    int offsetSize_ = 0;
    int refSize_ = 0;
    quint64 objectCount_ = 0;
    qsizetype table_ = 0;
};

// The top-level dictionary of an XML or binary property list; none when the file
// cannot be read or parsed, or its top level is not a dictionary.
std::optional<QHash<QString, QString>> readPropertyList(const QString& path) {
    // A pipe or device by that name would block the read.
    if (!QFileInfo(path).isFile()) {
        return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    // Peeking does not move the file position, so the XML reader below still starts at the first
    // byte.
    if (file.peek(8) == "bplist00") {
        const QByteArray bytes = file.readAll();
        return BinaryPropertyList(bytes).topDictionary();
    }
    QXmlStreamReader reader(&file);
    if (!reader.readNextStartElement() || reader.name() != u"plist" || !reader.readNextStartElement() ||
        reader.name() != u"dict") {
        return std::nullopt;
    }
    QHash<QString, QString> values;
    // This ends at the closing tag of the dictionary, but also on a parse error; the error test
    // after the loops tells the two apart.
    while (reader.readNextStartElement()) {
        if (reader.name() != u"key") {
            return std::nullopt;
        }
        const QString key = reader.readElementText();
        // No start element after a key means that the dictionary ended, or broke off, before the
        // value.
        if (!reader.readNextStartElement()) {
            return std::nullopt;
        }
        // A repeated key keeps its last value, as in the binary reader.
        values.insert(key, valueText(reader));
    }
    // The rest must parse too: a broken file is not half used.
    while (!reader.atEnd()) {
        reader.readNext();
    }
    if (reader.hasError()) {
        return std::nullopt;
    }
    return values;
}

AppStoreCheck presence(const QString& dir, const QString& id, const QString& title, Category category,
                       const QString& searched, Status missing, const QString& found, const QString& absent) {
    // Each call walks the folder anew, up to the first match.
    const bool exists = AppStoreService::findFile(dir, searched).has_value();
    return {id, title, category, exists ? Status::pass : missing, exists ? found : absent};
}

} // namespace

std::optional<QString> AppStoreService::findFile(const QString& dir, const QString& searched) {
    std::optional<QString> match;
    SortedWalk::walk(dir, [&](const SortedWalk::Entry& entry) {
        const QString name = entry.relativePath.sliced(entry.relativePath.lastIndexOf(u'/') + 1);
        // Tested before the match, so neither these folders nor anything inside them can be found.
        if (name == u".build" || name == u"node_modules" || name == u".git" || name == u"DerivedData") {
            return SortedWalk::Step::skipContents;
        }
        // The whole relative path is searched, so ".entitlements" finds "App/My.entitlements".
        // Folders match as well, which is how AppIcon.appiconset is found. The path of `dir`
        // itself takes no part.
        if (entry.relativePath.contains(searched) || name == searched) {
            match = joined(dir, entry.relativePath);
            return SortedWalk::Step::stop;
        }
        return SortedWalk::Step::descend;
    });
    return match;
}

// Gives four to seven results: two presence checks, three property-list checks or one warning in
// their place, the entitlements check, and a deployment check if the manifest can be read.
QList<AppStoreCheck> AppStoreService::performChecks(const QString& dir) {
    QList<AppStoreCheck> checks;
    checks.append(presence(dir, QStringLiteral("app-icon"), QStringLiteral("App Icon present"),
                           Category::icons, QStringLiteral("AppIcon.appiconset"), Status::fail,
                           QStringLiteral("Found AppIcon.appiconset"),
                           QStringLiteral("Missing AppIcon.appiconset in asset catalog")));
    checks.append(
        presence(dir, QStringLiteral("privacy-manifest"), QStringLiteral("Privacy manifest"),
                 Category::privacy, QStringLiteral("PrivacyInfo.xcprivacy"), Status::warning,
                 QStringLiteral("PrivacyInfo.xcprivacy found"),
                 QStringLiteral("No PrivacyInfo.xcprivacy — required for apps using certain APIs")));

    // Only the first match is tried; if it does not parse, the walk is not resumed for another.
    const std::optional<QString> plistPath = findFile(dir, QStringLiteral("Info.plist"));
    const std::optional<QHash<QString, QString>> plist =
        plistPath ? readPropertyList(*plistPath) : std::optional<QHash<QString, QString>>();
    if (plist) {
        const bool named = plist->contains(QStringLiteral("CFBundleDisplayName")) ||
                           plist->contains(QStringLiteral("CFBundleName"));
        checks.append({QStringLiteral("bundle-name"), QStringLiteral("Bundle display name"),
                       Category::infoPlist, named ? Status::pass : Status::fail,
                       named ? QStringLiteral("Bundle name configured")
                             : QStringLiteral("Missing CFBundleDisplayName or CFBundleName")});
        // Dereferences the property list, so it belongs inside this branch. The key's presence
        // decides, not its content: an empty value still passes, and the message then ends after
        // the label.
        const auto keyed = [&](const QString& id, const QString& title, const QString& key,
                               const QString& label) {
            const auto value = plist->constFind(key);
            const bool present = value != plist->constEnd();
            return AppStoreCheck{id, title, Category::infoPlist, present ? Status::pass : Status::fail,
                                 present ? label + *value : QStringLiteral("Missing ") + key};
        };
        checks.append(keyed(QStringLiteral("version"), QStringLiteral("Version number"),
                            QStringLiteral("CFBundleShortVersionString"), QStringLiteral("Version: ")));
        checks.append(keyed(QStringLiteral("build"), QStringLiteral("Build number"),
                            QStringLiteral("CFBundleVersion"), QStringLiteral("Build: ")));
    } else {
        checks.append({QStringLiteral("info-plist"), QStringLiteral("Info.plist"), Category::infoPlist,
                       Status::warning, QStringLiteral("Could not find or parse Info.plist")});
    }

    checks.append(presence(dir, QStringLiteral("entitlements"), QStringLiteral("Entitlements file"),
                           Category::entitlements, QStringLiteral(".entitlements"), Status::warning,
                           QStringLiteral("Entitlements file found"),
                           QStringLiteral("No .entitlements file — may be needed for capabilities")));

    // The manifest is looked for directly in `dir`, not by a walk. A project without one gets no
    // deployment result, rather than a warning.
    if (const std::expected<QString, QString> manifest =
            TextFile::read(joined(dir, QStringLiteral("Package.swift")))) {
        const bool targets = manifest->contains(u".macOS(") || manifest->contains(u".iOS(");
        checks.append({QStringLiteral("deployment"), QStringLiteral("Deployment target"),
                       Category::deployment, targets ? Status::pass : Status::warning,
                       targets ? QStringLiteral("Platform deployment targets configured")
                               : QStringLiteral("Could not verify deployment targets")});
    }
    return checks;
}

} // namespace tolva
