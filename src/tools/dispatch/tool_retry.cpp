#include "tools/dispatch/tool_retry.h"

#include "tools/tool_effects.h"

#include <QStringView>

namespace tolva::ToolRetry {

namespace {

constexpr QStringView kTransientWords[] = {
    u"timeout",    u"connection refused", u"try again", u"temporarily", u"enoent", u"network",
    u"econnreset", u"econnrefused",       u"socket",    u"503",         u"502",    u"429",
};

} // namespace

bool isTransientToolError(const QString& result) {
    if (!result.startsWith(u"Error: ", Qt::CaseInsensitive)) {
        return false;
    }
    for (const QStringView word : kTransientWords) {
        if (result.contains(word, Qt::CaseInsensitive)) {
            return true;
        }
    }
    return false;
}

bool mayRetry(const QString& toolName, const QString& result) {
    // The text first: most results are no error, and reading it costs less than the table.
    return isTransientToolError(result) && ToolEffects::isReadOnly(toolName);
}

} // namespace tolva::ToolRetry
