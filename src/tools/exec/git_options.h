#pragma once

#include <QString>
#include <QStringList>

namespace tolva::GitOptions {

// git's options that keep a repository's own files from choosing what runs.

// The hooks setting that runs none: git finds no hook in the null device.
inline const QString kNoHooks = QStringLiteral("core.hooksPath=/dev/null");

// The protocols git knows by name, which a configuration may allow one by one.
inline const QStringList kKnownProtocols{QStringLiteral("ext"),  QStringLiteral("file"),
                                         QStringLiteral("git"),  QStringLiteral("ssh"),
                                         QStringLiteral("http"), QStringLiteral("https")};

// Before the sub-command of a run that only reads: no lock taken, no file-system
// monitor a configuration names, no hook, no signature program, and no
// transport, so a partial clone fetches no missing object (which would run the
// promisor remote's program).
QStringList readOnly();

// The options that let git use no transport at all: protocol.allow, and each of
// `protocols` by name, set to never.
QStringList noTransport(const QStringList& protocols);

// Before the sub-command of a run that changes the repository: no file-system
// monitor, and no hook unless the gate widens kNoHooks to the hooks it judged.
QStringList changing();

// After the sub-command of diff, log and show: no external diff program and no
// text conversion filter a configuration or an attributes file names.
QStringList noDiffPrograms();

// `options` with the hooks setting pointing at `hooksFolder`.
QStringList withHooks(QStringList options, const QString& hooksFolder);

} // namespace tolva::GitOptions
