#pragma once

#include "core/cancellation_token.h"
#include "os/clock.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <expected>

namespace tolva::ArchiveListing {

// What extract_archive would write, looked at before it runs: the members of the
// archive as relative paths below the destination, in the archive's order. An
// archive that holds a symbolic or hard link, a device or a pipe, or a member
// named absolutely or with a ".." step is refused: its members could land
// elsewhere than their names say. A ".zip" is listed with unzip -Z, anything
// else with tar -tv, both read-only, reading the archive where it really is now
// by its descriptor, through no link: the extraction then refuses what its
// held archive holds beyond these.
QCoro::Task<std::expected<QStringList, QString>> members(QString archive, Clock& clock,
                                                         CancellationToken cancellation);

// The members in tar's verbose listing (numeric owners, escaped names).
std::expected<QStringList, QString> fromTarListing(const QString& listing);
// The members in zipinfo's long listing.
std::expected<QStringList, QString> fromZipListing(const QString& listing);

} // namespace tolva::ArchiveListing
