#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QString>

namespace tolva {

// Whether one folder is there, followed as it is removed and made again: the
// folder itself and its nearest existing ancestor are watched, so both the
// removal and the return are seen. GUI thread.
class FolderPresence final : public QObject {
    Q_OBJECT

public:
    explicit FolderPresence(QObject* parent = nullptr);

    // Follows `folder` from now on; the empty folder counts as present.
    void setFolder(const QString& folder);
    const QString& folder() const { return folder_; }
    bool isPresent() const { return present_; }

Q_SIGNALS:
    void presenceChanged(bool present);

private:
    void look();

    QString folder_;
    bool present_ = true;
    QFileSystemWatcher watcher_;
};

} // namespace tolva
