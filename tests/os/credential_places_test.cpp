// Where the user's keys, tokens and logins lie, as every guard of them asks:
// by whole components, as named and where a link among them really leads.
#include "os/credential_places.h"
#include "support/temporary_home.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace tolva {
namespace {

TEST(CredentialPlaces, APlaceHoldsWhatLiesBeneathItByWholeComponentsAndWhereItsLinkLeads) {
    test::TemporaryHome home;
    const QString root = QFileInfo(home.path()).canonicalFilePath();
    home.folder(QStringLiteral("dotfiles/aws"));
    ASSERT_TRUE(QFile::link(root + QStringLiteral("/dotfiles/aws"), root + QStringLiteral("/.aws")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root + QStringLiteral("/conf")));
    const struct {
        const char* path;
        bool held;
    } cases[] = {
        {".ssh", true},
        {".ssh/id_ed25519", true},
        {".sshx/id", false},
        {".pgpass", true},
        {".my.cnf", true},
        {"conf/gh/hosts.yml", true},
        {".config/gh/hosts.yml", false},
        {"dotfiles/aws/credentials", true},
        {"dotfiles/other", false},
        {"project/.ssh-notes", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(CredentialPlaces::holds(root + u'/' + QString::fromLatin1(c.path)), c.held);
    }
    EXPECT_TRUE(CredentialPlaces::real().contains(root + QStringLiteral("/dotfiles/aws")));
    EXPECT_TRUE(CredentialPlaces::named().contains(root + QStringLiteral("/.aws")));
}

} // namespace
} // namespace tolva
