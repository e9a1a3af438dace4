#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace tolva::test {

// The folder's entries cannot be renamed, removed or added while it lives (the
// file system's immutable flag; root passes every permission check, so this is
// how a test makes a move aside fail). applied() is false where the file system
// has no such flag: the test skips.
class ImmutableFolder {
public:
    explicit ImmutableFolder(const QString& path) : path_(QFile::encodeName(path)) { set(true); }
    ~ImmutableFolder() {
        if (applied_) {
            set(false);
        }
    }
    ImmutableFolder(const ImmutableFolder&) = delete;
    ImmutableFolder& operator=(const ImmutableFolder&) = delete;

    bool applied() const { return applied_; }

private:
    void set(bool on) {
        const int descriptor = ::open(path_.constData(), O_RDONLY | O_DIRECTORY);
        int flags = 0;
        if (descriptor >= 0 && ::ioctl(descriptor, FS_IOC_GETFLAGS, &flags) == 0) {
            flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
            applied_ = ::ioctl(descriptor, FS_IOC_SETFLAGS, &flags) == 0 && on;
        }
        if (descriptor >= 0) {
            ::close(descriptor);
        }
    }
    QByteArray path_;
    bool applied_ = false;
};

} // namespace tolva::test
