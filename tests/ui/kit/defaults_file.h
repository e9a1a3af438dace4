#pragma once

#include "os/user_defaults.h"

#include <QTemporaryDir>
#include <memory>

namespace tolva::test {

// A settings file of a test's own. Opening it again reads what was written, as
// the next launch would.
class DefaultsFile {
public:
    QString path() const { return folder_.filePath(QStringLiteral("defaults.json")); }
    std::unique_ptr<UserDefaults> open() const { return std::make_unique<UserDefaults>(path()); }

private:
    QTemporaryDir folder_;
};

} // namespace tolva::test
