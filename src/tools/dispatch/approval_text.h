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
// The longest token (characters without a blank) shown whole: the dialog's
// view holds about twelve lines of fifty-five, and what follows the token must
// stay in it. Of a longer one, its first and its last kTokenEndsShown.
inline constexpr qsizetype kLongestToken = 480;
inline constexpr qsizetype kTokenEndsShown = 120;

// An approval text as a person can read all of it: every control, format and
// bidi character (which would reorder, hide or break what follows it) shown as
// an escape such as "<U+202E>"; a run of kLongBlankRun or more blanks as
// "<4000 blanks>", where blanks are spaces, tabs, every other space separator
// and the letters drawn as nothing (U+115F, U+1160, U+3164, U+FFA0, U+2800),
// and in a shorter run those of them that are no space or tab by their codes;
// a token longer than kLongestToken as its start, "… N more characters …"
// and its end; a program name (a word where a shell command starts) whose
// letters mix scripts with its letters beyond ASCII escaped; two or more
// blank lines in a row as one line "<40 blank lines>", and, when the text
// still has more lines than kLinesInView, the first line ending with
// "(N more lines)" so that nobody takes the first lines for all of it. Line
// feeds stay line breaks.
QString visible(const QString& text);

// Whether a command holds what could hide part of it from a reader: a line
// break or a tab, or anything visible() shows otherwise than as itself. No
// answer that outlasts the one run, or that lifts its confinement, is offered
// for such a command.
bool mayHideText(const QString& command);

} // namespace tolva::ApprovalText
