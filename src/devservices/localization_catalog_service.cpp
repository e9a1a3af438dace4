/*
 * Loads a folder's localization data through a worker and moves the result into the service's
 * fields, with a signal after each. setDirectory numbers the load and starts runLoad, which awaits
 * the loader and then calls publish; publish drops a result whose number is no longer the latest.
 */
#include "devservices/localization_catalog_service.h"

#include "core/worker_task.h"

#include <QPointer>

namespace tolva {

namespace {

// The parameters are taken by value because the coroutine outlives the call that starts it.
// `publish` uses the service without a test of its own, so `self` must be tested after the wait.
QCoro::Task<> runLoad(QPointer<LocalizationCatalogService> self, LocalizationCatalogService::Loader loader,
                      QString dir, std::function<void(LocalizationCatalogService::Load)> publish) {
    QCoro::Task<LocalizationCatalogService::Load> work =
        runOnWorker([loader = std::move(loader), dir] { return loader(dir); });
    LocalizationCatalogService::Load load = co_await work;
    if (self) {
        publish(std::move(load));
    }
}

} // namespace

LocalizationCatalogService::Load LocalizationCatalogService::scan(const QString& dir) {
    Load load;
    load.catalog = LocalizationService::findAndParse(dir);
    load.hardcodedStrings = LocalizationService::scanForHardcodedStrings(dir);
    return load;
}

LocalizationCatalogService::LocalizationCatalogService(QObject* parent)
    : LocalizationCatalogService(&LocalizationCatalogService::scan, parent) {}

LocalizationCatalogService::LocalizationCatalogService(Loader loader, QObject* parent)
    : QObject(parent), loader_(std::move(loader)) {}

void LocalizationCatalogService::setSelectedLocale(const QString& locale) {
    if (locale != selectedLocale_) {
        selectedLocale_ = locale;
        Q_EMIT selectedLocaleChanged();
    }
}

void LocalizationCatalogService::setDirectory(const QString& dir) {
    if (dir.isEmpty()) {
        return;
    }
    const quint64 generation = ++generation_;
    // A load that starts during another sends no second signal: the flag is already up and stays
    // up until the latest load publishes.
    if (!isLoading_) {
        isLoading_ = true;
        Q_EMIT isLoadingChanged();
    }
    QPointer<LocalizationCatalogService> self(this);
    runLoad(self, loader_, dir,
            [self, generation](Load load) { self->publish(generation, std::move(load)); });
}

void LocalizationCatalogService::publish(quint64 generation, Load load) {
    // An older load that ends after a newer one started would show the wrong folder.
    if (generation != generation_) {
        return;
    }
    catalogPath_ = std::move(load.catalog.catalogPath);
    Q_EMIT catalogPathChanged();
    entries_ = std::move(load.catalog.entries);
    Q_EMIT entriesChanged();
    locales_ = std::move(load.catalog.locales);
    Q_EMIT localesChanged();
    hardcodedStrings_ = std::move(load.hardcodedStrings);
    Q_EMIT hardcodedStringsChanged();
    // Falls last, so a slot on isLoadingChanged sees the whole new load; slots on the signals
    // before it can still see old values in later fields.
    isLoading_ = false;
    Q_EMIT isLoadingChanged();
}

void LocalizationCatalogService::addEntry(const QString& key, const QString& value) {
    // id and key are the same text, so a repeated key repeats the id too.
    entries_.append(LocalizationEntry{.id = key,
                                      .key = key,
                                      .baseValue = value,
                                      .translations = {},
                                      .comment = {},
                                      .state = LocalizationEntry::EntryState::missing});
    Q_EMIT entriesChanged();
}

} // namespace tolva

#include "moc_localization_catalog_service.cpp"
