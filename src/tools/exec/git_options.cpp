#include "tools/exec/git_options.h"

namespace tolva::GitOptions {

QStringList readOnly() {
    return {QStringLiteral("--no-optional-locks"),
            QStringLiteral("-c"),
            QStringLiteral("core.fsmonitor=false"),
            QStringLiteral("-c"),
            kNoHooks,
            QStringLiteral("-c"),
            QStringLiteral("log.showSignature=false")};
}

QStringList changing() {
    return {QStringLiteral("-c"), QStringLiteral("core.fsmonitor=false"), QStringLiteral("-c"), kNoHooks};
}

QStringList noDiffPrograms() {
    return {QStringLiteral("--no-ext-diff"), QStringLiteral("--no-textconv")};
}

QStringList withHooks(QStringList options, const QString& hooksFolder) {
    const qsizetype at = options.indexOf(kNoHooks);
    if (at >= 0) {
        options[at] = QStringLiteral("core.hooksPath=") + hooksFolder;
    }
    return options;
}

} // namespace tolva::GitOptions
