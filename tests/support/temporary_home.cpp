#include "support/temporary_home.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace tolva::test {

namespace {
const char* const kVariables[] = {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME",
                                  "XDG_STATE_HOME"};
const char* const kSubfolders[] = {"", "/.local/share", "/.config", "/.cache", "/.local/state"};
} // namespace

TemporaryHome::TemporaryHome() {
    for (std::size_t i = 0; i < std::size(kVariables); ++i) {
        const QByteArray name(kVariables[i]);
        saved_.insert(name, qEnvironmentVariableIsSet(kVariables[i]) ? std::optional(qgetenv(kVariables[i]))
                                                                     : std::nullopt);
        const QString folder = directory_.path() + QString::fromLatin1(kSubfolders[i]);
        QDir().mkpath(folder);
        qputenv(kVariables[i], QFile::encodeName(folder));
    }
}

TemporaryHome::~TemporaryHome() {
    for (auto it = saved_.cbegin(); it != saved_.cend(); ++it) {
        if (it.value()) {
            qputenv(it.key().constData(), *it.value());
        } else {
            qunsetenv(it.key().constData());
        }
    }
}

QString TemporaryHome::folder(const QString& relative) const {
    const QString made = file(relative);
    if (!QDir().mkpath(made)) {
        qFatal("cannot make test folder %s", qPrintable(made));
    }
    return made;
}

QString TemporaryHome::write(const QString& relative, const QByteArray& bytes) const {
    const QString target = file(relative);
    QDir().mkpath(QFileInfo(target).absolutePath());
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size()) {
        qFatal("cannot write test file %s", qPrintable(target));
    }
    return target;
}

} // namespace tolva::test
