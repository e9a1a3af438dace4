#include "tools/gate/network_look.h"

#include "core/worker_task.h"

#include <QHostInfo>
#include <algorithm>

namespace tolva::NetworkLook {

namespace {

bool inRange(quint32 address, quint32 network, int prefix) {
    const quint32 mask = prefix == 0 ? 0 : ~quint32(0) << (32 - prefix);
    return (address & mask) == (network & mask);
}

bool isPrivateIPv4(quint32 address) {
    return inRange(address, 0x7F000000, 8) ||  // 127/8 loopback
           inRange(address, 0x00000000, 8) ||  // 0/8, "this network": 0.0.0.0 reaches this machine
           inRange(address, 0x0A000000, 8) ||  // 10/8
           inRange(address, 0xAC100000, 12) || // 172.16/12
           inRange(address, 0xC0A80000, 16) || // 192.168/16
           inRange(address, 0xA9FE0000, 16) || // 169.254/16 link-local
           inRange(address, 0x64400000, 10);   // 100.64/10 shared address space
}

} // namespace

bool isPrivate(const QHostAddress& address) {
    bool isIPv4 = false;
    const quint32 v4 = address.toIPv4Address(&isIPv4);
    if (isIPv4) {
        return isPrivateIPv4(v4);
    }
    if (address.isLoopback() || address.isLinkLocal() || address.isUniqueLocalUnicast() ||
        address.isSiteLocal() || address == QHostAddress(QHostAddress::AnyIPv6)) {
        return true;
    }
    // ::ffff:a.b.c.d and the like carry an IPv4 address that the system reaches.
    const Q_IPV6ADDR bytes = address.toIPv6Address();
    const bool mapped = std::all_of(bytes.c, bytes.c + 10, [](quint8 b) { return b == 0; }) &&
                        ((bytes[10] == 0xFF && bytes[11] == 0xFF) || (bytes[10] == 0 && bytes[11] == 0));
    if (mapped) {
        const quint32 embedded =
            (quint32(bytes[12]) << 24) | (quint32(bytes[13]) << 16) | (quint32(bytes[14]) << 8) | bytes[15];
        return isPrivateIPv4(embedded);
    }
    return false;
}

QCoro::Task<std::expected<NetworkDestination, QString>> destination(QUrl url) {
    NetworkDestination destination{.url = url};
    const QString host = url.host();
    if (QHostAddress literal; literal.setAddress(host)) {
        destination.addresses = {literal};
        co_return destination;
    }
    QCoro::Task<QHostInfo> lookingUp = runOnWorker([host] { return QHostInfo::fromName(host); });
    const QHostInfo info = co_await lookingUp;
    if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) {
        co_return std::unexpected(QStringLiteral("Error: the host %1 could not be found").arg(host));
    }
    destination.addresses = info.addresses();
    co_return destination;
}

} // namespace tolva::NetworkLook
