/*
 * Translates Qt's network information into NetworkPath reports. start() loads a backend if there
 * is none, connects both change signals to publish() and publishes once; after that each signal
 * makes publish() read the whole state afresh.
 */
#include "providers/network_path_source.h"

namespace tolva {

void QtNetworkPathSource::start() {
    // A second start would connect the signals again and report each change twice.
    if (started_) {
        return;
    }
    started_ = true;
    if (!QNetworkInformation::instance()) {
        QNetworkInformation::loadDefaultBackend();
    }
    if (QNetworkInformation* information = QNetworkInformation::instance()) {
        connect(information, &QNetworkInformation::reachabilityChanged, this, &QtNetworkPathSource::publish);
        connect(information, &QNetworkInformation::transportMediumChanged, this,
                &QtNetworkPathSource::publish);
    }
    publish();
}

void QtNetworkPathSource::publish() {
    const QNetworkInformation* information = QNetworkInformation::instance();
    if (!information) {
        Q_EMIT pathUpdated(NetworkPath{});
        return;
    }
    Q_EMIT pathUpdated(pathFor(information->reachability(), information->transportMedium()));
}

NetworkPath QtNetworkPathSource::pathFor(QNetworkInformation::Reachability reachability,
                                         QNetworkInformation::TransportMedium medium) {
    using Medium = QNetworkInformation::TransportMedium;
    NetworkPath path;
    // Local and Site reachability count as usable too, so a machine without internet access but
    // with a local network is still satisfied.
    path.isSatisfied = reachability != QNetworkInformation::Reachability::Disconnected;
    path.usesWifi = medium == Medium::WiFi;
    path.usesCellular = medium == Medium::Cellular;
    path.usesWiredEthernet = medium == Medium::Ethernet;
    return path;
}

} // namespace tolva

#include "moc_network_path_source.cpp"
