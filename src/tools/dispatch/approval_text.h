#pragma once

#include "tools/judged_call.h"

#include <QJsonObject>
#include <QString>

namespace tolva::ApprovalText {

// How many characters of a call's arguments an approval shows.
inline constexpr qsizetype kArgumentsShown = 200;

// "<tool>: " and the first 200 characters of the call's argument text. Values that
// look secret (passwords, tokens, keys, authorization, cookies, the values of
// environment variables and header fields, a stored keychain value) are masked,
// and so are secrets written inside any text value (SecretMasking::maskText: URL
// credentials, key parameters, bearer credentials, secret variables and options,
// the passwords of mysql, sshpass, curl -u and the like, secret JSON members,
// PEM blocks): the text then shows the arguments re-encoded with "•••" in their
// place, masked before it is cut.
QString daemonAction(const QString& toolName, const QString& argumentsText, const QJsonObject& arguments);

// The effects of a call for an approval that names the call: a line for each
// program it starts (its command, secrets masked), each place it writes outside
// the project and the host it sends to; empty when it has none of these.
QString effects(const JudgedCall& call);

// The arguments with every secret-looking value replaced by "•••"; `masked`
// tells whether anything was.
QJsonObject maskSecrets(const QJsonObject& arguments, bool* masked = nullptr);

// How many lines of an approval text a reader is taken to see at once.
inline constexpr qsizetype kLinesInView = 12;
// Blanks in a row from which a run is shown by its length, not as itself.
inline constexpr qsizetype kLongBlankRun = 8;

// An approval text as a person can read all of it: every control, format and
// bidi character (which would reorder, hide or break what follows it) shown as
// an escape such as "<U+202E>", a run of kLongBlankRun or more spaces and tabs
// as "<4000 blanks>", two or more blank lines in a row as one line
// "<40 blank lines>", and, when the text still has more lines than
// kLinesInView, the first line ending with "(N more lines)" so that nobody takes
// the first lines for all of it. Line feeds stay line breaks.
QString visible(const QString& text);

// Whether a command holds what could hide part of it from a reader: a control
// character (line breaks and tabs included), a format or bidi character, a
// line or paragraph separator, or a long run of blanks. No answer that outlasts
// the one run, or that lifts its confinement, is offered for such a command.
bool mayHideText(const QString& command);

} // namespace tolva::ApprovalText
