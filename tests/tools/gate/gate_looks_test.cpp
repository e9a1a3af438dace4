// What the gate reads out of the looks it takes before a call runs: archive
// listings and host addresses. Where writes land is tried through the whole
// application in tests/tools/hostile.
#include "support/qt_printers.h"
#include "tools/gate/archive_listing.h"
#include "tools/gate/network_look.h"

#include <QHostAddress>
#include <gtest/gtest.h>

namespace tolva {
namespace {

TEST(ArchiveListing, TarMembersAreJudgedByNameAndAnyLinkOrDeviceRefusesTheArchive) {
    const QString listing =
        QStringLiteral("drwxr-xr-x 0/0               0 2024-01-01 05:03 ./\n"
                       "-rw-r--r-- 0/0               1 2024-01-01 05:03 ./nl\\nname\n"
                       "-rw-r--r-- 0/0               2 2024-01-01 05:03 ./a b.txt\n"
                       "drwxr-xr-x 0/0               0 2024-01-01 05:03 ./.tolva/\n"
                       "-rw-r--r-- 0/0               3 2024-01-01 05:03 ./.tolva/SOUL.md\n"
                       "-rw-r--r-- 0/0               3 2024-01-01 05:03 caf\\303\\251\n");
    EXPECT_EQ(ArchiveListing::fromTarListing(listing),
              (QStringList{QStringLiteral("nl\nname"), QStringLiteral("a b.txt"), QStringLiteral(".tolva"),
                           QStringLiteral(".tolva/SOUL.md"), QStringLiteral("café")}));

    const struct {
        const char* line;
        const char* why;
    } refused[] = {
        {"lrwxrwxrwx 0/0 0 2024-01-01 05:03 ./link -> /home/u/.tolva", "is a link"},
        {"hrw-r--r-- 0/0 0 2024-01-01 05:03 ./hard link to ./a", "is a link"},
        {"prw-r--r-- 0/0 0 2024-01-01 05:03 ./fifo", "is a device or a pipe"},
        {"crw-r--r-- 0/0 1,3 2024-01-01 05:03 ./null", "is a device or a pipe"},
        {"-rw-r--r-- 0/0 1 2024-01-01 05:03 ../escape", "climbs out"},
        {"-rw-r--r-- 0/0 1 2024-01-01 05:03 a/../../escape", "climbs out"},
        {"-rw-r--r-- 0/0 1 2024-01-01 05:03 /etc/passwd", "absolute path"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.line);
        const auto members = ArchiveListing::fromTarListing(QString::fromUtf8(c.line));
        ASSERT_FALSE(members.has_value());
        EXPECT_TRUE(members.error().contains(QString::fromUtf8(c.why))) << members.error().toStdString();
    }
    EXPECT_FALSE(ArchiveListing::fromTarListing(QStringLiteral("not a listing")).has_value());
}

TEST(ArchiveListing, ZipMembersSkipTheHeadingsAndALinkRefusesTheArchive) {
    const QString listing =
        QStringLiteral("Archive:  t.zip\n"
                       "Zip file size: 896 bytes, number of entries: 3\n"
                       "-rw-r--r--  3.0 unx        2 tx stor 26-Dec-17 05:03 a b.txt\n"
                       "drwxr-xr-x  3.0 unx        0 bx stor 26-Dec-17 05:03 .tolva/\n"
                       "-rw-a--     2.0 fat        3 tx defN 26-Dec-17 05:03 .tolva/SOUL.md\n"
                       "3 files, 5 bytes uncompressed, 5 bytes compressed:  0.0%\n");
    EXPECT_EQ(
        ArchiveListing::fromZipListing(listing),
        (QStringList{QStringLiteral("a b.txt"), QStringLiteral(".tolva"), QStringLiteral(".tolva/SOUL.md")}));
    const auto linked = ArchiveListing::fromZipListing(
        QStringLiteral("lrwxrwxrwx  3.0 unx       12 bx stor 26-Dec-17 05:03 config\n"));
    ASSERT_FALSE(linked.has_value());
    EXPECT_TRUE(linked.error().contains(QStringLiteral("is a link")));
    EXPECT_TRUE(
        ArchiveListing::fromZipListing(QStringLiteral("Archive:  e.zip\nEmpty zipfile.\n"))->isEmpty());
}

TEST(NetworkLook, TheMachineItselfAndPrivateNetworksAreToldApart) {
    const struct {
        const char* address;
        bool isPrivate;
    } cases[] = {
        {"127.0.0.1", true},
        {"127.8.9.10", true},
        {"0.0.0.0", true},
        {"10.1.2.3", true},
        {"172.16.0.1", true},
        {"172.31.255.255", true},
        {"172.32.0.1", false},
        {"192.168.1.1", true},
        {"169.254.169.254", true},
        {"100.64.0.1", true},
        {"8.8.8.8", false},
        {"93.184.216.34", false},
        {"::1", true},
        {"::", true},
        {"fe80::1", true},
        {"fd12:3456::1", true},
        {"::ffff:127.0.0.1", true},
        {"::ffff:10.0.0.1", true},
        {"::ffff:8.8.8.8", false},
        {"2606:4700::1111", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NetworkLook::isPrivate(QHostAddress(QString::fromLatin1(c.address))), c.isPrivate)
            << c.address;
    }
}

} // namespace
} // namespace tolva
