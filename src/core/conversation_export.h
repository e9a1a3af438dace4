#pragma once

#include "core/conversation.h"

#include <QByteArray>
#include <QLocale>
#include <QMimeData>
#include <QString>
#include <QStringView>
#include <QTimeZone>
#include <expected>
#include <memory>
#include <optional>

namespace tolva {

// The conversation's own content type: data of it is the JSON of one conversation
// in its stored form, and a file of it ends in ".tolva".
namespace ConversationContentType {
// The platform-neutral identifier (also the Handoff activity type).
inline constexpr char identifier[] = "com.tolva.conversation";
// The same type as a MIME format, which is what drag and drop and the clipboard
// carry here: the type the installed MIME package gives ".tolva" files.
inline constexpr char mimeType[] = "application/x-tolva-conversation";
inline constexpr char fileSuffix[] = ".tolva";
} // namespace ConversationContentType

// The conversation as Markdown: title, created line, then one section per
// message that is not a system message, each followed by a rule. Contents go in
// unescaped. The created date is shown in the user's locale and time zone.
QString asMarkdown(const Conversation& conversation);
QString asMarkdown(const Conversation& conversation, const QLocale& locale, const QTimeZone& zone);

// A date in the locale's medium date style and short time style.
QString mediumDateShortTime(Date date, const QLocale& locale, const QTimeZone& zone);

// The compact JSON of one conversation; none when a value in it has no JSON form
// (a date that is not a finite number).
std::optional<QByteArray> conversationJson(const Conversation& conversation);

// A file name made from a title: "/" and "\" become "-", control characters become
// spaces, leading dots and surrounding spaces go, and an overlong title is cut, so
// the name always stays one readable entry of its folder. An empty result is
// "Conversation". `suffix` is appended as given (".md", ".tolva").
QString exportFileName(const QString& title, QStringView suffix);

// The Markdown export of a list of conversations: "# <title>\n\n" and the body
// of each conversation, sections and blocks alike separated by
// kMarkdownExportSeparator. Unlike asMarkdown() it carries contents only: no
// dates, identifiers, tool calls, threads or branches.
inline constexpr QStringView kMarkdownExportSeparator = u"\n\n---\n\n";
// One block per message that is not a system message, in order.
QString markdownExportBody(const Conversation& conversation);
QString markdownExportSection(const Conversation& conversation);

// A file name stem made from a title for the conversation exports: letters,
// marks and digits of any script, "-" and "_" stay, every other character becomes
// "-" (runs are kept), "-" is trimmed from both ends and the rest cut to its
// first 80 characters (and to a length the file system takes). "conversation"
// when nothing is left.
QString sanitizedForFilename(const QString& title);

// A fresh drag and clipboard item: the conversation's JSON under its MIME type
// first (left out when it cannot be encoded), then the Markdown as text/markdown
// and text/plain, and the URL of a copy of the JSON named after the title, in the
// private temporary folder, for drop targets that take files. Everything is
// computed and written now, not when a target asks.
std::unique_ptr<QMimeData> itemProvider(const Conversation& conversation);

namespace ShareSheetHelper {

// Writes the Markdown to "<title>.md" (named by exportFileName) directly in the
// private temporary folder, atomically, replacing an earlier file of that name,
// and gives its path for the share picker, or why it could not be written: a
// file that is not there must not be offered for sharing. The file is not
// removed afterwards (the folder goes when the process ends).
std::expected<QString, QString> writeShareFile(const Conversation& conversation);

} // namespace ShareSheetHelper

} // namespace tolva
