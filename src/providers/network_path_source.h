#pragma once

#include <QNetworkInformation>
#include <QObject>

namespace tolva {

// The operating system's view of the network: is there a usable route, and over
// which kinds of interface.
struct NetworkPath {
    bool isSatisfied = true;
    bool usesWifi = false;
    bool usesCellular = false;
    bool usesWiredEthernet = false;

    bool operator==(const NetworkPath&) const = default;
};

// Reports network path changes on the thread it lives on. After start() the
// current path is reported at once, then every change.
class NetworkPathSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void start() = 0;

Q_SIGNALS:
    void pathUpdated(const tolva::NetworkPath& path);
};

// The path as QNetworkInformation sees it. Without a backend, or while the
// backend does not know, the network counts as usable: a missing report must not
// stop the user from working. Only a reported disconnection is unusable.
class QtNetworkPathSource final : public NetworkPathSource {
    Q_OBJECT
public:
    using NetworkPathSource::NetworkPathSource;
    void start() override;

    static NetworkPath pathFor(QNetworkInformation::Reachability reachability,
                               QNetworkInformation::TransportMedium medium);

private:
    void publish();

    bool started_ = false;
};

} // namespace tolva
