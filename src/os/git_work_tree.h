#pragma once

#include <QString>
#include <optional>

namespace tolva {

// Where git keeps a work tree's files, read from the work tree's own ".git"
// without running git: a folder in a clone's main work tree, a file
// ("gitdir: <path>") in a linked work tree or a submodule.
struct GitWorkTree {
    // The folder that holds the ".git".
    QString top;
    // The work tree's own git folder: HEAD, index.
    QString gitDir;
    // The clone's folder every work tree shares: objects, refs, hooks, config.
    // The git folder itself outside a linked work tree.
    QString commonDir;

    bool isLinked() const { return commonDir != gitDir; }

    // The nearest work tree at or above `folder`; none outside any, or where
    // its ".git" cannot be read.
    static std::optional<GitWorkTree> containing(const QString& folder);
    // The work tree whose top `folder` is; none where it is no work tree's top.
    // An empty ".git" folder is none, as git takes it (a confined run's
    // placeholder is one while the run lives).
    static std::optional<GitWorkTree> at(const QString& folder);
    // Whether `folder` has no ".git" of its own at all, or only an empty folder:
    // `git init` there would make its repository.
    static bool lacksRepository(const QString& folder);
};

} // namespace tolva
