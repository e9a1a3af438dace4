/*
 * Records what paths and folders looked like while an answer was worked out, and later compares
 * them with the disk again. Each is stored once, in the state first seen, and absence is a state
 * too, so a file that appears later also counts as a change. The time of construction decides
 * whether anything seen had changed too recently to rely on.
 */
#include "os/file_sightings.h"

#include <QFile>
#include <algorithm>
#include <ctime>
#include <optional>
#include <sys/stat.h>

namespace tolva {

namespace {

// How long after a change a time of change is trusted to tell the next one.
constexpr std::int64_t kSettledNs = 100'000'000;

std::int64_t realTimeNow() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return std::int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

std::optional<std::int64_t> folderChangedAt(const QByteArray& folder) {
    struct stat status{};
    if (::stat(folder.constData(), &status) != 0) {
        return std::nullopt;
    }
    return std::int64_t(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec;
}

} // namespace

FilePlace FilePlace::of(const QByteArray& encodedPath) {
    struct stat status{};
    if (::stat(encodedPath.constData(), &status) != 0) {
        return {};
    }
    return {.device = status.st_dev,
            .inode = status.st_ino,
            .changed = S_ISDIR(status.st_mode)
                           ? 0
                           : std::int64_t(status.st_ctim.tv_sec) * 1'000'000'000 + status.st_ctim.tv_nsec,
            .there = true};
}

FilePlace FilePlace::of(const QString& path) {
    return of(QFile::encodeName(path));
}

FileSightings::FileSightings() : at_(realTimeNow()) {}

void FileSightings::look(std::int64_t changed) {
    // A change 50 ms before construction gives 50,000,000, not above 100,000,000, so the result is
    // unsettled, and it stays so whatever is seen later. A change after construction gives a
    // negative gap and unsettles it too.
    settled_ = settled_ && at_ - changed > kSettledNs;
}

void FileSightings::saw(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    if (std::ranges::any_of(places_, [&name](const auto& place) { return place.first == name; })) {
        return;
    }
    const FilePlace place = FilePlace::of(name);
    // A folder or a missing path has 0 here, far enough back to leave `settled_` as it is.
    look(place.changed);
    places_.append({name, place});
}

void FileSightings::listed(const QString& folder) {
    const QByteArray name = QFile::encodeName(folder);
    if (std::ranges::any_of(listings_, [&name](const auto& listing) { return listing.first == name; })) {
        return;
    }
    const std::optional<std::int64_t> changed = folderChangedAt(name);
    if (changed) {
        look(*changed);
    }
    // -1 records a folder whose time could not be read; stand() uses the same fallback, so one
    // still missing compares equal.
    listings_.append({name, changed.value_or(-1)});
}

bool FileSightings::stand() const {
    return std::ranges::all_of(
               places_, [](const auto& place) { return FilePlace::of(place.first) == place.second; }) &&
           std::ranges::all_of(listings_, [](const auto& listing) {
               return folderChangedAt(listing.first).value_or(-1) == listing.second;
           });
}

} // namespace tolva
