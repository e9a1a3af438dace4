#include "os/optional_module.h"

#include "os/tolva_logger.h"

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <dlfcn.h>

namespace tolva::OptionalModule {

namespace {

struct Loaded {
    QMutex mutex;
    // By file name; null for a module that could not be loaded, so it is tried once.
    QHash<QByteArray, const void*> interfaces;
};

Loaded& loaded() {
    static Loaded* const modules = new Loaded;
    return *modules;
}

const void* open(const char* fileName) {
    // By name alone, so the program's run path finds it; local, so its libraries'
    // symbols stay out of the lookups of everything loaded later.
    void* handle = dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        qCWarning(TolvaLogger::general, "Cannot load the module %s: %s", fileName, dlerror());
        return nullptr;
    }
    const auto entry = reinterpret_cast<Entry>(dlsym(handle, kEntry));
    if (!entry) {
        qCWarning(TolvaLogger::general, "The module %s has no entry", fileName);
        return nullptr;
    }
    return entry();
}

} // namespace

const void* load(const char* fileName) {
    Loaded& modules = loaded();
    const QMutexLocker lock(&modules.mutex);
    const QByteArray name(fileName);
    if (const auto found = modules.interfaces.constFind(name); found != modules.interfaces.constEnd()) {
        return *found;
    }
    const void* interface = open(fileName);
    modules.interfaces.insert(name, interface);
    return interface;
}

} // namespace tolva::OptionalModule
