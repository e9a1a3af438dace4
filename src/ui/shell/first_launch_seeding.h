#pragma once

#include <QString>
#include <QStringList>

namespace tolva {

// The agent's brain files that a launch makes when they are missing: the
// bundled skills, SOUL.md, brain.json, the knowledge-vault folders and MIND.md,
// all under ~/.tolva. Nothing that exists is ever replaced. Plain file work that
// is safe on any thread; each step logs its own failures and the next still runs.
namespace FirstLaunchSeeding {

// Written as ~/.tolva/MIND.md when nothing is there (MindStorage::defaultContent()).
extern const QString& kDefaultMindText;
// The vault's folders in the order they are made.
const QStringList& vaultFolders();

QString globalVaultRoot();
QString globalMindPath();

// Every step below, in this order.
void run();

void ensureVaultScaffold();
void seedMindIfNeeded();

} // namespace FirstLaunchSeeding

} // namespace tolva
