#include "tools/exec/git_options.h"

namespace tolva::GitOptions {

QStringList readOnly() {
    // Made once: every read of git starts with them.
    static const QStringList kOptions = [] {
        // diff.autoRefreshIndex: git diff refreshes and writes the index, whatever
        // --no-optional-locks says, where a file was touched and its content is
        // the same.
        QStringList options{QStringLiteral("--no-optional-locks"),
                            QStringLiteral("-c"),
                            QStringLiteral("core.fsmonitor=false"),
                            QStringLiteral("-c"),
                            QStringLiteral("diff.autoRefreshIndex=false"),
                            QStringLiteral("-c"),
                            kNoHooks,
                            QStringLiteral("-c"),
                            QStringLiteral("log.showSignature=false")};
        options.append(noTransport(kKnownProtocols));
        return options;
    }();
    return kOptions;
}

QStringList noTransport(const QStringList& protocols) {
    // git takes a protocol's own setting before protocol.allow, so each one a
    // configuration may have allowed is switched off by name as well.
    QStringList options{QStringLiteral("-c"), QStringLiteral("protocol.allow=never")};
    for (const QString& protocol : protocols) {
        options.append({QStringLiteral("-c"), QStringLiteral("protocol.%1.allow=never").arg(protocol)});
    }
    return options;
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
