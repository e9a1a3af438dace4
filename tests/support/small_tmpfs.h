#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <sys/mount.h>

namespace tolva::test {

// A tmpfs of a few bytes mounted on a fresh folder while it lives: writes into it
// meet a full disk for real. Mounting needs root, which CI has; where it is not
// permitted, mounted() is false and reason() says why, for the test's skip.
class SmallTmpfs {
public:
    explicit SmallTmpfs(qint64 bytes) {
        const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0700";
        const QByteArray target = QFile::encodeName(folder_.path());
        if (::mount("tmpfs", target.constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) == 0) {
            mounted_ = true;
        } else {
            reason_ = QStringLiteral("cannot mount a tmpfs here (%1); run as root to see a full disk")
                          .arg(QString::fromLocal8Bit(std::strerror(errno)));
        }
    }
    ~SmallTmpfs() {
        if (mounted_) {
            ::umount2(QFile::encodeName(folder_.path()).constData(), MNT_DETACH);
        }
    }
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;

    bool mounted() const { return mounted_; }
    const QString& reason() const { return reason_; }
    QString path() const { return folder_.path(); }

private:
    QTemporaryDir folder_;
    bool mounted_ = false;
    QString reason_;
};

} // namespace tolva::test
