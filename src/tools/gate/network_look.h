#pragma once

#include "tools/judged_call.h"

#include <QCoroTask>
#include <QHostAddress>
#include <QString>
#include <QUrl>
#include <expected>

namespace tolva::NetworkLook {

// Where a request to `url` would go: every address its host name stands for now
// (looked up away from the GUI thread; an address written in the URL is taken as
// it is). The text when the name cannot be resolved.
QCoro::Task<std::expected<NetworkDestination, QString>> destination(QUrl url);

// Whether the address is on this machine or its private network: loopback, the
// unspecified address (which reaches this machine), link-local, the private
// ranges of IPv4 (RFC 1918 and the shared 100.64/10) and IPv6 unique-local
// addresses, IPv4 addresses inside IPv6 ones included.
bool isPrivate(const QHostAddress& address);

} // namespace tolva::NetworkLook
