#pragma once

#include "tools/dispatch/tool_routing_table.h"
#include "tools/exec/synchronous_tool_executor.h"

#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>

namespace tolva {

// The NAME=value lines of environment files as both env-file tools read them.
namespace EnvFileLines {

struct Assignment {
    // The text before the first "=", trimmed; an "export " prefix stays in it.
    QString name;
    // All text after the first "=" of the trimmed line, quotes and blanks kept.
    QString rawValue;
};

// Blanks (Unicode space separators) and tabs at both ends removed; line breaks
// stay.
QStringView trimmed(QStringView text);

// The assignment of one line (without its line break), or none for a blank line,
// a comment ("#" first) or a line without "=".
std::optional<Assignment> parse(QStringView line);

// The value as read_env_file shows it: trimmed, then one pair of enclosing double
// quotes dropped, then one pair of single quotes.
QString unquoted(QStringView rawValue);

// The lines of a file's text: split at line feeds, a carriage return before the
// line feed being part of the line end rather than of the line.
struct Line {
    QString text;
    bool carriageReturn = false;
};
QList<Line> split(const QString& text);

} // namespace EnvFileLines

// read_env_file: the variables of "path" (default ".env") as NAME=value lines in
// file order, values unquoted; values of secret-looking names are masked, and so
// are credentials inside other values, as list_env masks them.
class ReadEnvFileExecutor final : public SynchronousToolExecutor {
public:
    QString run(const ToolArguments& arguments, const ToolContext& context) const override;
};

// write_env_file: sets the variables of "vars" (names upper-cased, blanks as "_")
// in the file at "path". The file keeps its comments, blank lines, order and line
// ends: the lines of a name given are rewritten in place, new names are appended.
// A name holding "=" or a line break, or a value holding a line break, would
// write lines other than the one asked for and refuses the call. The file is
// replaced atomically and keeps its mode; a new one is made readable by its owner
// only. A file that is not UTF-8 text is left as it is, with an error.
//
// Each call reads, merges and writes at once on the caller's thread, so calls on
// one file never interleave: of two calls made together the second merges into
// what the first wrote.
class WriteEnvFileExecutor final : public SynchronousToolExecutor {
public:
    QString run(const ToolArguments& arguments, const ToolContext& context) const override;
};

// Serves read_env_file and write_env_file; gives the names that kept an earlier
// executor.
QStringList registerEnvFileTools(ToolRoutingTable& table);

} // namespace tolva
