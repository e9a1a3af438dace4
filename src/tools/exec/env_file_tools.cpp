/*
 * Reads and edits NAME=value files line by line. One set of line helpers serves both tools:
 * reading splits the text, parses each line and shows the assignments, while writing merges the
 * requested variables into the split lines and joins them again. A write checks the variables
 * before it looks at the file, then reads, merges, creates the file if it is new, and replaces its
 * text. Line ends travel with each line as a flag, so that untouched lines come out as they went
 * in.
 */
#include "tools/exec/env_file_tools.h"

#include "os/held_items.h"
#include "tools/exec/judged_places.h"
#include "tools/exec/secret_variable_names.h"
#include "tools/exec/text_file.h"
#include "tools/exec/tool_paths.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <unistd.h>

namespace tolva {

namespace EnvFileLines {

namespace {

// The tab is named separately because Unicode classes it as a control character, not a space. A
// no-break space counts as blank; line feed and carriage return do not.
bool isBlank(QChar character) {
    return character == u'\t' || character.category() == QChar::Separator_Space;
}

} // namespace

// Text made only of blanks moves `begin` up to `end` and gives an empty view. The result points
// into the caller's text and must not outlive it.
QStringView trimmed(QStringView text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text[begin])) {
        ++begin;
    }
    while (end > begin && isBlank(text[end - 1])) {
        --end;
    }
    return text.sliced(begin, end - begin);
}

// Only the first "=" divides the line: "  KEY = a=b " gives the name "KEY" and the raw value "
// a=b". A line "=x" is an assignment with an empty name, not none.
std::optional<Assignment> parse(QStringView line) {
    const QStringView content = trimmed(line);
    if (content.isEmpty() || content.front() == u'#') {
        return std::nullopt;
    }
    const qsizetype equals = content.indexOf(u'=');
    if (equals < 0) {
        return std::nullopt;
    }
    return Assignment{trimmed(content.first(equals)).toString(), content.sliced(equals + 1).toString()};
}

// The order of the quotes shows when they are nested: "'a'" in double quotes loses both pairs,
// while "a" in double quotes inside single ones keeps the double pair. Blanks inside the quotes
// stay, as there is no second trim.
QString unquoted(QStringView rawValue) {
    QStringView value = trimmed(rawValue);
    for (const QChar quote : {QChar(u'"'), QChar(u'\'')}) {
        if (!value.isEmpty() && value.front() == quote && value.back() == quote) {
            // A lone quote character is both first and last, so it has no inside to slice and
            // becomes empty.
            value = value.size() >= 2 ? value.sliced(1, value.size() - 2) : QStringView();
        }
    }
    return value.toString();
}

// "A=1\r\nB=2\n" gives "A=1" with the flag set, "B=2" without it, and an empty last line. merged()
// reads that last line as the sign of a final line feed.
QList<Line> split(const QString& text) {
    QList<Line> lines;
    for (QStringView piece : QStringView(text).split(u'\n')) {
        const bool carriageReturn = piece.endsWith(u'\r');
        lines.append(Line{(carriageReturn ? piece.chopped(1) : piece).toString(), carriageReturn});
    }
    return lines;
}

} // namespace EnvFileLines

namespace {

// How a value of any JSON type is written: text as it stands, numbers in their
// usual decimal form, Booleans as 1 and 0, anything else as compact JSON.
QString valueText(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QJsonValue::Double: {
        const double number = value.toDouble();
        constexpr double kLargestExact = 9007199254740992.0;
        // A double holds whole numbers up to 2^53 exactly, so these go through qint64 and print as
        // plain digits: 8080.0 gives "8080". Fractions and larger values take the shortest text
        // that reads back as the same number.
        if (std::isfinite(number) && std::trunc(number) == number && std::fabs(number) <= kLargestExact) {
            return QString::number(static_cast<qint64>(number));
        }
        return QString::number(number, 'g', QLocale::FloatingPointShortest);
    }
    case QJsonValue::Array:
        // Compact JSON has no line breaks of its own and escapes those inside strings, so arrays
        // and objects pass the line-break check in requestedVariables.
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    default:
        return QStringLiteral("null");
    }
}

bool hasLineBreak(QStringView text) {
    return text.contains(u'\n') || text.contains(u'\r');
}

// The variables of the call by their written names, a later key of the same
// name winning; or the answer that refuses the call. A name the shell could not
// read as a variable ("#KEY" would be written as a comment, "A=B" or a line
// break as another line) is refused rather than written into something else.
std::expected<QMap<QString, QString>, QString> requestedVariables(const QJsonObject& vars) {
    // \A and \z bind the whole text; a "$" would also match before a final line feed and let
    // "KEY\n" through.
    static const QRegularExpression variableName(QStringLiteral(R"(\A[A-Za-z_][A-Za-z0-9_]*\z)"));
    QMap<QString, QString> variables;
    for (auto entry = vars.begin(); entry != vars.end(); ++entry) {
        // "api key" becomes "API_KEY" before the check, so a blank is allowed in the call though
        // not in the file.
        QString name = entry.key().toUpper();
        name.replace(u' ', u'_');
        if (!variableName.match(name).hasMatch()) {
            return std::unexpected(
                QStringLiteral("Error: invalid variable name '%1': a name is letters, digits and '_', "
                               "and does not start with a digit")
                    .arg(QString(entry.key()).replace(u'\r', u' ').replace(u'\n', u' ')));
        }
        QString value = valueText(entry.value());
        // In "a\nB=2" the part after the break would become a line of its own and define B.
        if (hasLineBreak(value)) {
            return std::unexpected(
                QStringLiteral("Error: the value of %1 may not hold a line break").arg(name));
        }
        variables.insert(name, value);
    }
    return variables;
}

// A file made readable and writable by its owner only, for the atomic write to
// keep that mode: env files hold secrets.
std::expected<void, QString> createPrivateFile(const OpenedPlace& place) {
    // O_EXCL makes this fail if something has appeared at the place since the caller found nothing
    // there, so such a file is not taken over.
    if (const auto created = JudgedPlaces::open(place, O_WRONLY | O_CREAT | O_EXCL, 0600); !created) {
        return std::unexpected(qt_error_string(created.error()));
    }
    return {};
}

// Given "A=1\n# c\nB=2\n" with B as 3 and C as 4, the result is "A=1\n# c\nB=3\nC=4\n" and
// `variableCount` is 3: all distinct names in the result, not only those given.
QString merged(const QString& existing, const QMap<QString, QString>& variables, qsizetype& variableCount) {
    // Empty text would split into one empty line, which the test below would take for a final line
    // feed. Starting with no lines means a new file has none: "A=1\nB=2".
    QList<EnvFileLines::Line> lines =
        existing.isEmpty() ? QList<EnvFileLines::Line>{} : EnvFileLines::split(existing);
    // A final line feed leaves an empty last piece: new lines go before it.
    const bool endsWithLineFeed =
        !lines.isEmpty() && lines.back().text.isEmpty() && !lines.back().carriageReturn;
    if (endsWithLineFeed) {
        lines.removeLast();
    }
    // Decides the line ends of appended lines only; existing lines keep their own flag.
    const bool carriageReturns = std::any_of(
        lines.cbegin(), lines.cend(), [](const EnvFileLines::Line& line) { return line.carriageReturn; });

    QSet<QString> names;
    for (EnvFileLines::Line& line : lines) {
        const std::optional<EnvFileLines::Assignment> assignment = EnvFileLines::parse(line.text);
        if (!assignment) {
            continue;
        }
        // Names not asked for are noted too, for the count and for the append step. A name on two
        // lines has both rewritten, but counts once.
        names.insert(assignment->name);
        const auto given = variables.constFind(assignment->name);
        // parse() accepted the line, so it has an "=", and trimming cannot change which one is
        // first. "  KEY = old" becomes "  KEY =new": everything after the "=" is replaced.
        if (given != variables.cend()) {
            // What stands before the value (indentation, the name, blanks) stays.
            line.text = line.text.left(line.text.indexOf(u'=') + 1) + *given;
        }
    }
    // QMap iterates by key, so new names are appended in sorted order, not in the order of the
    // call.
    for (auto given = variables.cbegin(); given != variables.cend(); ++given) {
        if (!names.contains(given.key())) {
            lines.append(EnvFileLines::Line{given.key() + u'=' + given.value(), carriageReturns});
            names.insert(given.key());
        }
    }
    variableCount = names.size();

    QString text;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const EnvFileLines::Line& line = lines.at(i);
        text += line.text;
        if (line.carriageReturn) {
            text += u'\r';
        }
        // The last line gets a line feed only if the text had one before, which restores the empty
        // piece removed above.
        if (i + 1 < lines.size() || endsWithLineFeed) {
            text += u'\n';
        }
    }
    return text;
}

} // namespace

// A missing file is answered before the place is looked up, so it gets its own message. Lines that
// are not assignments are left out, and a file without assignments gives an empty answer.
QString ReadEnvFileExecutor::run(const ToolArguments& arguments, const ToolContext& context) const {
    const QString path = ToolPaths::resolvePath(arguments.text(u"path").value_or(QStringLiteral(".env")),
                                                context.workingDirectory);
    if (!QFileInfo::exists(path)) {
        return QStringLiteral("Error: .env file not found at ") + path;
    }
    const auto place = JudgedPlaces::find(context, path);
    if (!place) {
        return place.error();
    }
    const std::expected<QString, QString> text = TextFile::read(*place);
    if (!text) {
        return QStringLiteral("Error: could not read file");
    }
    QStringList shown;
    for (const EnvFileLines::Line& line : EnvFileLines::split(*text)) {
        if (const std::optional<EnvFileLines::Assignment> assignment = EnvFileLines::parse(line.text)) {
            // Quotes are dropped first, so the masking sees the bare value.
            shown.append(SecretVariableNames::displayedAssignment(
                assignment->name, EnvFileLines::unquoted(assignment->rawValue)));
        }
    }
    return shown.join(u'\n');
}

QString WriteEnvFileExecutor::run(const ToolArguments& arguments, const ToolContext& context) const {
    const std::optional<QString> path = arguments.text(u"path");
    const std::optional<QJsonObject> vars = arguments.object(u"vars");
    if (!path || !vars) {
        return QStringLiteral("Error: missing path or vars");
    }
    const QString resolved = ToolPaths::resolvePath(*path, context.workingDirectory);
    const std::expected<QMap<QString, QString>, QString> variables = requestedVariables(*vars);
    if (!variables) {
        return variables.error();
    }
    const auto place = JudgedPlaces::find(context, resolved);
    if (!place) {
        return place.error();
    }
    // Taken once, before anything is created: it decides whether to read, whether to create, and
    // whether a failed write may remove the file.
    const bool existed = QFileInfo::exists(resolved);
    QString existing;
    if (existed) {
        const std::expected<QString, QString> text = TextFile::read(*place);
        // Going on with empty text here would replace the whole file with just the given
        // variables.
        if (!text) {
            return QStringLiteral("Error: %1; the file was left unchanged").arg(text.error());
        }
        existing = *text;
    }
    qsizetype variableCount = 0;
    const QString text = merged(existing, *variables, variableCount);
    if (!existed) {
        if (const std::expected<void, QString> created = createPrivateFile(*place); !created) {
            return QStringLiteral("Error: ") + created.error();
        }
    }
    if (const std::expected<void, QString> written = TextFile::write(*place, text); !written) {
        // Only a file this call has just created is removed again, so a failed write leaves no
        // empty file behind and an earlier file is not deleted.
        if (const auto parent = JudgedPlaces::parent(*place, false); parent && !existed) {
            HeldItems::remove(parent->folder, parent->name, HeldItems::Removal::item);
        }
        return QStringLiteral("Error: ") + written.error();
    }
    // The path is filled in last, so a "%1" within it stays as it is.
    return QStringLiteral("Wrote %1 vars to %2").arg(variableCount).arg(resolved);
}

QStringList registerEnvFileTools(ToolRoutingTable& table) {
    return table.addAll({
        {QStringLiteral("read_env_file"), std::make_shared<ReadEnvFileExecutor>()},
        {QStringLiteral("write_env_file"), std::make_shared<WriteEnvFileExecutor>()},
    });
}

} // namespace tolva
