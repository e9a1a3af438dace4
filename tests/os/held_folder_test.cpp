#include "os/held_folder.h"
#include "os/held_items.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tolva {
namespace {

// A project with a folder and a file in it that are links out, and a folder
// outside that nothing may reach through them.
struct Fixture {
    QTemporaryDir root;
    QString project = root.filePath(QStringLiteral("project"));
    QString outside = root.filePath(QStringLiteral("outside"));

    Fixture() {
        QDir().mkpath(project + QStringLiteral("/real/deep"));
        QDir().mkpath(outside);
        QFile secret(outside + QStringLiteral("/secret"));
        if (secret.open(QIODevice::WriteOnly)) {
            secret.write("secret");
        }
        QFile::link(outside, project + QStringLiteral("/out"));
        QFile::link(outside + QStringLiteral("/secret"), project + QStringLiteral("/secret-link"));
    }
    bool outsideUntouched() const {
        return QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden) ==
               QStringList{QStringLiteral("secret")};
    }
};

// Every way beneath a held folder that would leave it, and the ways that stay
// inside; the number of cases that went wrong.
int failuresBeneath() {
    const Fixture fixture;
    int failures = 0;
    const auto expect = [&failures](bool held, const char* what) {
        if (!held) {
            ++failures;
            std::fprintf(stderr, "failed: %s\n", what);
        }
    };
    const std::expected<HeldFolder, int> project = HeldFolder::open(fixture.project);
    expect(project.has_value(), "the project is held");
    if (!project) {
        return failures;
    }
    expect(!HeldFolder::open(fixture.project + QStringLiteral("/out")), "a link to a folder is not held");
    expect(!project->openBeneath(QStringLiteral("secret-link"), O_RDONLY), "a last link is not followed");
    expect(!project->openBeneath(QStringLiteral("out/secret"), O_RDONLY),
           "a link on the way is not followed");
    expect(!project->openBeneath(QStringLiteral("../outside/secret"), O_RDONLY), "\"..\" does not climb out");
    expect(!project->openBeneath(fixture.outside + QStringLiteral("/secret"), O_RDONLY),
           "an absolute path does not leave");
    expect(!project->folder(QStringLiteral("out/made"), true), "no folder is made through a link");
    expect(!project->openBeneath(QStringLiteral("out/new"), O_WRONLY | O_CREAT, 0600),
           "no file is made through a link");
    expect(!HeldItems::copy(*project, QStringLiteral("real"), *project, QStringLiteral("out/copy")),
           "a copy is not made through a link");

    expect(project->folder(QStringLiteral("real/deep/made/too"), true).has_value(),
           "missing folders are made");
    expect(QFileInfo(fixture.project + QStringLiteral("/real/deep/made/too")).isDir(), "and are there");
    const HeldFolder::Reach reach = project->reach(QStringLiteral("real/deep/missing/file.txt"));
    expect(reach.folder.path() == fixture.project + QStringLiteral("/real/deep"),
           "the reach stops at the last folder");
    expect(reach.rest == QStringLiteral("missing/file.txt"), "and keeps the rest");
    const HeldFolder::Reach linked = project->reach(QStringLiteral("out/file.txt"));
    expect(linked.folder.path() == fixture.project && linked.rest == QStringLiteral("out/file.txt"),
           "the reach does not enter a link");
    expect(fixture.outsideUntouched(), "nothing outside changed");
    return failures;
}

TEST(HeldFolder, NothingBeneathAHeldFolderLeadsOutOfIt) {
    EXPECT_EQ(failuresBeneath(), 0);
}

// The walk of one component at a time, as on a kernel without openat2: the
// same cases, in a child whose openat2 fails with ENOSYS.
// Makes openat2 fail with ENOSYS for the rest of the process, as a kernel
// before 5.6 would; false when the filter could not be set.
bool withoutOpenat2() {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat2, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog program{sizeof filter / sizeof filter[0], filter};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) == 0 &&
           ::syscall(SYS_openat2, AT_FDCWD, "/", nullptr, 0) == -1 && errno == ENOSYS;
}

// The walk of one component at a time, as on a kernel without openat2: the
// same cases, in a child whose openat2 fails with ENOSYS.
TEST(HeldFolderDeathTest, TheWalkInPlaceOfOpenat2LeadsNowhereElseEither) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(withoutOpenat2() ? failuresBeneath() : 100), testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace tolva
