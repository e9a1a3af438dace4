#include "tools/exec/calendar_tools.h"

#include "tools/exec/synchronous_function_executor.h"
#include "tools/exec/text_data_tools.h"

namespace tolva {

namespace {

QString unknownActionText(const QString& action) {
    return QStringLiteral("Error: unknown action '%1'. Use 'list' or 'create'.").arg(action);
}

QString calendarEvents(const ToolArguments& arguments, const ToolContext&) {
    const std::optional<QString> action = arguments.text(u"action");
    if (!action) {
        return QStringLiteral("Error: missing action");
    }
    if (*action == u"create") {
        if (!arguments.text(u"title")) {
            return QStringLiteral("Error: missing title for event creation");
        }
        const std::optional<QString> start = arguments.text(u"start_date");
        if (!start || !parseInternetDateTime(*start, FractionalSeconds::absent)) {
            return QStringLiteral("Error: missing or invalid start_date (use ISO 8601)");
        }
    } else if (*action != u"list") {
        return unknownActionText(*action);
    }
    return QStringLiteral("Error: Calendar access is not available on this system.");
}

QString remindersList(const ToolArguments& arguments, const ToolContext&) {
    const std::optional<QString> action = arguments.text(u"action");
    if (!action) {
        return QStringLiteral("Error: missing action");
    }
    if (*action == u"create") {
        if (!arguments.text(u"title")) {
            return QStringLiteral("Error: missing title for reminder creation");
        }
    } else if (*action != u"list") {
        return unknownActionText(*action);
    }
    return QStringLiteral("Error: Reminders access is not available on this system.");
}

QString contactsSearch(const ToolArguments& arguments, const ToolContext&) {
    if (!arguments.text(u"query")) {
        return QStringLiteral("Error: missing query");
    }
    return QStringLiteral("Error: Contacts access is not available on this system.");
}

} // namespace

QStringList registerCalendarTools(ToolRoutingTable& table) {
    return table.addAll({
        {QStringLiteral("calendar_events"), answeringWith(calendarEvents)},
        {QStringLiteral("reminders_list"), answeringWith(remindersList)},
        {QStringLiteral("contacts_search"), answeringWith(contactsSearch)},
    });
}

} // namespace tolva
