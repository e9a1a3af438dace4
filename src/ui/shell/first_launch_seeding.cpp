/*
 * Creates the agent's starting files by handing each step to the storage class that owns it. run()
 * is the entry point and calls the steps in sequence, while the two path functions pass on what
 * the storage classes report.
 */
#include "ui/shell/first_launch_seeding.h"

#include "brain/brain_config_file.h"
#include "brain/brain_paths.h"
#include "brain/mind_storage.h"
#include "core/skills_store.h"
#include "core/soul_file.h"

namespace tolva::FirstLaunchSeeding {

const QString& kDefaultMindText = MindStorage::defaultContent();

const QStringList& vaultFolders() {
    // Built once, on the first call, from the enum's cases in the order allCases gives; later
    // calls return the same list.
    static const QStringList folders = [] {
        QStringList names;
        for (const BrainPaths::VaultFolder folder : allCases<BrainPaths::VaultFolder>()) {
            names.append(rawValue(folder));
        }
        return names;
    }();
    return folders;
}

QString globalVaultRoot() {
    return BrainPaths::globalVaultRoot();
}

QString globalMindPath() {
    return MindStorage::globalPath();
}

void ensureVaultScaffold() {
    BrainPaths::ensureVaultScaffold();
}

void seedMindIfNeeded() {
    // The default text is saved only when no global mind exists, so one the user has edited
    // survives later launches.
    if (!MindStorage::mindExists(Mind::Scope::global, QString())) {
        MindStorage::saveMind(MindStorage::defaultContent(), Mind::Scope::global, QString());
    }
}

void run() {
    SkillsStorage::seedBundledSkillsIfNeeded();
    SoulStorage::seedDefaultSoulIfNeeded();
    BrainConfigFile::seedIfNeeded();
    ensureVaultScaffold();
    seedMindIfNeeded();
}

} // namespace tolva::FirstLaunchSeeding
