#include "tools/exec/environment_list_executor.h"

#include "tools/exec/secret_variable_names.h"

#include <QCollator>
#include <QStringList>
#include <algorithm>

namespace tolva {

QString ListEnvExecutor::run(const ToolArguments& arguments, const ToolContext&) const {
    const QString prefix = arguments.text(u"prefix").value_or(QString());
    const QProcessEnvironment environment = environment_();
    QStringList names = environment.keys();
    if (!prefix.isEmpty()) {
        names.removeIf([&prefix](const QString& name) { return !name.startsWith(prefix); });
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(names.begin(), names.end(),
                     [&collator](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });

    QStringList lines;
    lines.reserve(names.size());
    for (const QString& name : std::as_const(names)) {
        lines.append(SecretVariableNames::displayedAssignment(name, environment.value(name)));
    }
    return lines.join(u'\n');
}

} // namespace tolva
