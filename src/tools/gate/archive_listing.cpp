/*
 * Has unzip or tar list an archive and turns the listing into member paths or a refusal. members
 * picks the lister, opens the archive, runs the program through GateLook::run and passes the
 * output to the parser for that format. Both parsers hand fromListing a line pattern, a test for
 * heading lines and a name decoder. The first unreadable line or refused member ends the parse
 * with an error, so a caller gets a full list or none.
 */
#include "tools/gate/archive_listing.h"

#include "os/program_paths.h"
#include "os/real_path.h"
#include "tools/exec/archive_extraction.h"
#include "tools/exec/handed_place.h"
#include "tools/exec/judged_places.h"
#include "tools/gate/gate_look.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace tolva::ArchiveListing {

namespace {

// tar's escape quoting undone: \\, \n, \t ... and \ooo octal bytes.
QString unescaped(const QString& name) {
    // Works on bytes because one octal escape stands for one byte, and a character may need
    // several: \303\251 gives C3 A9, which only the final decoding turns into "é".
    QByteArray bytes;
    const QByteArray raw = name.toUtf8();
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const char c = raw.at(i);
        // A backslash that ends the name has nothing to escape and is kept.
        if (c != '\\' || i + 1 >= raw.size()) {
            bytes.append(c);
            continue;
        }
        const char next = raw.at(++i);
        // Here i stands on the first digit, and two more bytes must follow: "101" gives 64 + 0 + 1
        // = 65, an "A".
        if (next >= '0' && next <= '7' && i + 2 < raw.size()) {
            bytes.append(char(((next - '0') << 6) | ((raw.at(i + 1) - '0') << 3) | (raw.at(i + 2) - '0')));
            i += 2;
            continue;
        }
        static const QByteArray kFrom = "ntrabfv\\";
        static const QByteArray kTo = "\n\t\r\a\b\f\v\\";
        // The two tables match by position. A character not in the first stands for itself, so an
        // escaped blank gives a blank.
        const qsizetype at = kFrom.indexOf(next);
        bytes.append(at >= 0 ? kTo.at(at) : next);
    }
    return QString::fromUtf8(bytes);
}

using ArchiveExtraction::refusal;
using ArchiveExtraction::relativeMember;

QString asListed(const QString& name) {
    return name;
}

// Each pattern must capture the mode as group 1, never empty because front() reads its first
// character, and the name as group 2.
std::expected<QStringList, QString> fromListing(const QString& listing, const QRegularExpression& line,
                                                bool (*skipped)(const QString&),
                                                QString (*decoded)(const QString&)) {
    QStringList members;
    for (const QString& text : listing.split(u'\n', Qt::SkipEmptyParts)) {
        if (skipped(text)) {
            continue;
        }
        const QRegularExpressionMatch match = line.match(text);
        // An unknown line fails the whole listing, since passing over it could hide a member.
        if (!match.hasMatch()) {
            return std::unexpected(
                QStringLiteral("Error: the archive's listing could not be read; nothing was extracted."));
        }
        const QChar kind = match.captured(1).front();
        const QString name = decoded(match.captured(2));
        // The first character of the mode tells the kind: "l" is a symbolic link and "h" a hard
        // link. Below, whatever is neither a plain file nor a folder is refused.
        if (kind == u'l' || kind == u'h') {
            return std::unexpected(refusal(name, QStringLiteral("is a link")));
        }
        if (kind != u'-' && kind != u'd') {
            return std::unexpected(refusal(name, QStringLiteral("is a device or a pipe")));
        }
        const std::expected<QString, QString> member = relativeMember(name);
        if (!member) {
            return std::unexpected(member.error());
        }
        // A "." is the destination itself, so there is no member to report.
        if (*member != u'.') {
            members.append(*member);
        }
    }
    return members;
}

bool noHeading(const QString&) {
    return false;
}

// The summary pattern takes both "1 file, " and "12 files, ".
bool zipHeading(const QString& text) {
    static const QRegularExpression summary(QStringLiteral(R"(^\d+ files?, )"));
    return text.startsWith(QStringLiteral("Archive:")) || text.startsWith(QStringLiteral("Zip file size:")) ||
           text.startsWith(QStringLiteral("Empty zipfile")) || summary.match(text).hasMatch();
}

} // namespace

// A single blank, not a run of them, separates the time from the name, so a name that begins with
// blanks keeps them.
std::expected<QStringList, QString> fromTarListing(const QString& listing) {
    // mode, owner/group, size (or device numbers), date, time, name.
    static const QRegularExpression line(QStringLiteral(R"(^(\S{10})\s+\S+\s+\S+\s+\S+\s+\S+ (.*)$)"));
    return fromListing(listing, line, noHeading, unescaped);
}

// The fourth field must be a number. A heading that zipHeading does not know therefore fails to
// match and stops the listing.
std::expected<QStringList, QString> fromZipListing(const QString& listing) {
    // mode, version, system, size, text or binary, method, date, time, name.
    static const QRegularExpression line(
        QStringLiteral(R"(^(\S+)\s+\S+\s+\S+\s+\d+\s+\S+\s+\S+\s+\S+\s+\S+ (.*)$)"));
    return fromListing(listing, line, zipHeading, asListed);
}

QCoro::Task<std::expected<QStringList, QString>> members(QString archive, Clock& clock,
                                                         CancellationToken cancellation) {
    // Only the last suffix counts, in either case: "a.ZIP" goes to unzip and "a.tar.gz" to tar.
    const bool zip = QFileInfo(archive).suffix().toLower() == u"zip";
    const QString name = zip ? QStringLiteral("unzip") : QStringLiteral("tar");
    const std::optional<QString> program = ProgramPaths::shared().resolve(name);
    if (!program) {
        co_return std::unexpected(QStringLiteral("Error: %1 is not installed").arg(name));
    }
    // The archive where it really is, reached from the root through no link and
    // handed to the lister, which reads that file whatever its path leads to.
    std::expected<OpenedPlace, QString> place =
        JudgedPlaces::hold(OpenedPlace{.path = archive, .real = RealPath::of(archive)}, QStringLiteral("/"));
    // An error from hold is carried into handed, so the one test below covers both steps.
    std::expected<HandedPlace, QString> handed =
        place ? HandedPlace::open(*place)
              : std::expected<HandedPlace, QString>(std::unexpected(place.error()));
    if (!handed || handed->isFolder()) {
        co_return std::unexpected(
            QStringLiteral("Error: the archive could not be listed (%1); nothing was extracted.")
                .arg(handed ? QStringLiteral("a folder") : handed.error()));
    }
    // --force-local: a name with a colon before its first "/" is a file here, not
    // an archive on another host.
    const QStringList arguments =
        zip ? QStringList{QStringLiteral("-Z"), handed->name()}
            : QStringList{QStringLiteral("--force-local"), QStringLiteral("--numeric-owner"),
                          QStringLiteral("--quoting-style=escape"), QStringLiteral("-tvf"), handed->name()};
    // The arguments name the archive through handed, whose descriptor goes along to the child.
    // handed must stay alive until the await below is over, so do not narrow its scope.
    QCoro::Task<std::expected<QString, QString>> listing = GateLook::run(
        *program, arguments, std::nullopt, clock, std::move(cancellation), {handed->descriptor()});
    const std::expected<QString, QString> listed = co_await listing;
    if (!listed) {
        co_return std::unexpected(
            QStringLiteral("Error: the archive could not be listed (%1); nothing was extracted.")
                .arg(listed.error()));
    }
    co_return zip ? fromZipListing(*listed) : fromTarListing(*listed);
}

} // namespace tolva::ArchiveListing
