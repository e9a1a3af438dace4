/*
 * Builds Markdown notes with a frontmatter header and adds lines to the daily note of one vault.
 * The store settles its root folder once, at construction, and keeps no note text between calls.
 * Adding a line reads the whole note, works out the new text in a static function that touches no
 * files, and writes the whole note back. Failures go to the log and leave through the same return
 * value as success.
 */
#include "brain/knowledge_vault.h"

#include "brain/brain_paths.h"
#include "core/graphemes.h"
#include "os/atomic_file.h"
#include "os/tolva_logger.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QStringDecoder>

namespace tolva {

QString VaultNote::serialized() const {
    Frontmatter header;
    header.set(QStringLiteral("title"), title);
    header.set(QStringLiteral("type"), type);
    header.set(QStringLiteral("created"), created);
    // The tags go out as one inline list: "a" and "b" become "[a, b]", and no tags become "[]".
    header.set(QStringLiteral("tags"), u'[' + tags.join(QStringLiteral(", ")) + u']');
    return header.serialized() + QStringLiteral("\n\n") + body + u'\n';
}

QString VaultNote::today() {
    return QLocale::c().toString(QDate::currentDate(), QStringLiteral("yyyy-MM-dd"));
}

QString VaultNote::slug(const QString& title) {
    QString replaced;
    bool lastWasDash = false;
    // Walks code points rather than UTF-16 units, so a letter outside the basic plane is tested
    // and kept whole instead of as two surrogates.
    for (const char32_t c : title.toLower().toUcs4()) {
        if (QChar::isLetterOrNumber(c)) {
            replaced.append(QString::fromUcs4(&c, 1));
            lastWasDash = false;
        } else if (!lastWasDash) {
            // Only the first character of a run adds a dash: "C++ & Qt 6!" gives "c-qt-6-" here,
            // and the trimming below leaves "c-qt-6".
            replaced.append(u'-');
            lastWasDash = true;
        }
    }
    while (replaced.startsWith(u'-')) {
        replaced.remove(0, 1);
    }
    while (replaced.endsWith(u'-')) {
        replaced.chop(1);
    }
    return replaced.isEmpty() ? QStringLiteral("note") : Graphemes::prefix(replaced, 60);
}

VaultStore::VaultStore(const QString& workingDirectory)
    : root_(BrainPaths::vaultRoot(workingDirectory)),
      followed_(BrainPaths::followedFolder(root_, workingDirectory)) {}

std::optional<QString> VaultStore::withLine(const std::optional<QByteArray>& existing, const QString& today,
                                            const QString& section, const QString& line) {
    QString text;
    if (existing) {
        QStringDecoder decoder(QStringDecoder::Utf8);
        text = decoder.decode(*existing);
        // The error flag means something only after decoding. Carrying on with replacement
        // characters would destroy the note's original bytes at the next write.
        if (decoder.hasError()) {
            return std::nullopt;
        }
    } else {
        // A new note starts as a header followed by blank lines. It ends in a newline, so it takes
        // the same path below as an existing note that lacks the section.
        text = Frontmatter{{{QStringLiteral("title"), today},
                            {QStringLiteral("type"), QStringLiteral("daily-note")},
                            {QStringLiteral("created"), today},
                            {QStringLiteral("tags"), QStringLiteral("[daily]")}}}
                   .serialized() +
               QStringLiteral("\n\n\n");
    }
    const QString heading = QStringLiteral("## ") + section;
    const QString entry = QStringLiteral("- ") + line;
    // A cheap substring test that may also hit inside a longer line: "## Ideas" is found in "##
    // Ideas for later". The exact line search below decides whether the section is really there.
    if (text.contains(heading)) {
        QStringList lines = text.split(u'\n');
        const qsizetype at = lines.indexOf(heading);
        if (at >= 0) {
            // Inserting straight after the heading puts the newest entry first in its section.
            lines.insert(at + 1, entry);
        } else {
            lines.append({QString(), heading, entry});
        }
        return lines.join(u'\n');
    }
    // Without this, a note whose last line has no newline would lose the blank line before the new
    // heading.
    if (!text.endsWith(u'\n')) {
        text.append(u'\n');
    }
    return text + u'\n' + heading + u'\n' + entry + u'\n';
}

// The path comes back even when nothing was written, so it is no proof that the line was saved.
QString VaultStore::appendDailyNote(const QString& section, const QString& line) const {
    const QString today = VaultNote::today();
    const QString folder = root_ + u'/' + rawValue(BrainPaths::VaultFolder::dailyNotes);
    const QString path = folder + u'/' + today + QStringLiteral(".md");
    if (const auto made = BrainPaths::makeVaultFolder(folder, followed_); !made) {
        qCCritical(TolvaLogger::brain, "Vault write failed (%s): %s",
                   qUtf8Printable(QFileInfo(path).fileName()), qUtf8Printable(made.error()));
        return path;
    }
    const auto bytes = AtomicFile::read(path);
    // A failed read must end here. Treated as a missing note, it would lead to a fresh note being
    // written over the existing one.
    if (!bytes) {
        qCCritical(TolvaLogger::brain, "Vault write failed (%s): %s",
                   qUtf8Printable(QFileInfo(path).fileName()), qUtf8Printable(bytes.error()));
        return path;
    }
    const auto text = withLine(*bytes, today, section, line);
    if (!text) {
        qCCritical(TolvaLogger::brain, "Vault write failed (%s): %s",
                   qUtf8Printable(QFileInfo(path).fileName()),
                   "the note is not UTF-8 text; the line was dropped");
        return path;
    }
    if (const auto written = AtomicFile::write(path, text->toUtf8(), followed_); !written) {
        qCCritical(TolvaLogger::brain, "Vault write failed (%s): %s",
                   qUtf8Printable(QFileInfo(path).fileName()), qUtf8Printable(written.error()));
    }
    return path;
}

} // namespace tolva
