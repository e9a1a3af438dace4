#include "brain/eyes_privacy_filter.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

namespace tolva {
namespace {

struct RedactionCase {
    const char* name;
    QString input;
    QString expected;
};

// Secrets are assembled from pieces so no scanner mistakes this file for a leak.
QString repeated(const char* piece, int times) {
    return QString::fromLatin1(piece).repeated(times);
}

TEST(EyesPrivacyFilterTest, RedactsEachKindOfSecretAndLeavesTheRestOfTheText) {
    const QString hex40 = repeated("a1", 20);
    const std::vector<RedactionCase> cases{
        {"model provider key", "key " + QStringLiteral("sk-") + repeated("Ab3_", 5) + " end",
         "key [REDACTED_KEY] end"},
        {"key prefix with too short a body", QStringLiteral("sk-") + repeated("a", 15),
         QStringLiteral("sk-") + repeated("a", 15)},
        {"cloud access key", "id AKIA" + repeated("AB12", 4) + ".", "id [REDACTED_AWS_KEY]."},
        {"authorization header keeps its prefix", "Authorization: Bearer " + repeated("tok.-_", 5),
         "Authorization: Bearer [REDACTED_TOKEN]"},
        {"bearer in any case", "BEARER\t" + repeated("x", 12), "Bearer [REDACTED_TOKEN]"},
        {"forge token", "ghp_" + repeated("aB3", 7), "[REDACTED_GH_TOKEN]"},
        {"40 hex digits", hex40, "[REDACTED_HASH]"},
        {"39 hex digits stay", hex40.left(39), hex40.left(39)},
        {"card in groups of four", "card 4111 1111 1111 1111 ok", "card [REDACTED_CARD] ok"},
        {"card with hyphens", "4111-1111-1111-1111", "[REDACTED_CARD]"},
        {"12 digits stay", "call 123456789012", "call 123456789012"},
        {"private key header only", "-----BEGIN RSA PRIVATE KEY-----\nMIIEow",
         "[REDACTED_PRIVATE_KEY]\nMIIEow"},
        {"private key header without a type", "-----BEGIN PRIVATE KEY-----", "[REDACTED_PRIVATE_KEY]"},
        {"e-mail inside a sentence", "Write to jane.doe+x@mail.example.org today.",
         "Write to [REDACTED_EMAIL] today."},
        {"nothing secret", "Fix login flow in the app", "Fix login flow in the app"},
    };
    const EyesPrivacyFilter filter;
    for (const RedactionCase& each : cases) {
        EXPECT_EQ(filter.redact(each.input), each.expected) << each.name;
    }
}

TEST(EyesPrivacyFilterTest, LaterRulesSeeTheMarkersOfEarlierOnes) {
    // The bearer rule's marker holds no token characters a later rule could take,
    // and the e-mail rule does not eat the key marker next to an at sign.
    const QString text =
        "Bearer " + repeated("f", 44) + " me@" + QStringLiteral("sk-") + repeated("q", 16) + ".io";
    EXPECT_EQ(EyesPrivacyFilter().redact(text), "Bearer [REDACTED_TOKEN] me@[REDACTED_KEY].io");
}

TEST(EyesPrivacyFilterTest, KeepsExtraIdentifiersLowercasedInOrder) {
    const EyesPrivacyFilter filter({QStringLiteral("COM.Apple.Safari"), QString()});
    EXPECT_EQ(filter.extraIgnoredBundleIDs(), (QStringList{QStringLiteral("com.apple.safari"), QString()}));
}

TEST(EyesPrivacyFilterTest, IgnoresSensitiveProgramsByIdentifierOrNameFragment) {
    struct Case {
        const char* name;
        QStringList extra;
        QString bundleId;
        QString appName;
        bool ignored;
    };
    const std::vector<Case> cases{
        {"password manager identifier", {}, "com.1password.1password7", "", true},
        {"password manager name", {}, "", "1Password 7", true},
        {"wallet in any case", {}, "org.kde.kwalletmanager5", "KWalletManager", true},
        {"banking", {}, "", "MyBANKING app", true},
        {"desktop keyring manager", {}, "org.gnome.seahorse.Application", "Seahorse", true},
        {"class of a vault program", {}, "bitwarden", "Bitwarden", true},
        {"extra identifier, both sides lowercased", {"COM.APPLE.SAFARI"}, "com.apple.Safari", "Safari", true},
        {"an empty extra identifier ignores nothing", {""}, "org.example.editor", "Editor", false},
        {"no frontmost program", {}, "", "", false},
        {"ordinary program", {}, "org.example.Mail", "Mail", false},
    };
    for (const Case& each : cases) {
        EXPECT_EQ(EyesPrivacyFilter(each.extra).shouldIgnore(each.bundleId, each.appName), each.ignored)
            << each.name;
    }
}

TEST(EyesPrivacyFilterTest, TheDesktopsPasswordManagersAreNeverCapturedByAnyOfTheirNames) {
    struct Case {
        const char* program;
        FrontmostWindow window;
        bool ignored;
    };
    // WM_CLASS class, instance and desktop-file id as the programs set them, and
    // each name alone: a window may declare only one of them.
    const Case cases[] = {
        {"KeePassXC", {"KeePassXC", "keepassxc", "org.keepassxc.KeePassXC"}, true},
        {"KeePassXC by its desktop-file id only", {"", "", "org.keepassxc.KeePassXC.desktop"}, true},
        {"KeePass 2 under Mono", {"KeePass2", "KeePass2", ""}, true},
        {"KeePass 2 by its instance only", {"Mono", "keepass2", ""}, true},
        {"Bitwarden", {"Bitwarden", "bitwarden", ""}, true},
        {"Bitwarden by its desktop-file id only", {"", "", "com.bitwarden.desktop"}, true},
        {"1Password", {"1Password", "1password", ""}, true},
        {"Passwords and Keys", {"Seahorse", "seahorse", "org.gnome.seahorse.Application"}, true},
        {"Passwords and Keys by its desktop-file id only", {"", "", "org.gnome.seahorse.Application"}, true},
        {"Secrets", {"Secrets", "secrets", "org.gnome.World.Secrets"}, true},
        {"Secrets by its desktop-file id only", {"", "", "org.gnome.World.Secrets"}, true},
        {"Password Safe, the former Secrets", {"", "", "org.gnome.PasswordSafe"}, true},
        {"KWalletManager", {"kwalletmanager5", "kwalletmanager5", "org.kde.kwalletmanager5"}, true},
        {"KWalletManager by its class only", {"KWalletManager", "", ""}, true},
        {"QtPass", {"QtPass", "qtpass", ""}, true},
        {"gopass's desktop front-end", {"gopass-ui", "gopass-ui", ""}, true},
        {"an editor whose desktop-file id is harmless", {"Gedit", "gedit", "org.gnome.gedit"}, false},
        {"a terminal", {"XTerm", "xterm", ""}, false},
        {"a browser", {"firefox", "Navigator", "firefox"}, false},
    };
    const EyesPrivacyFilter filter;
    for (const Case& each : cases) {
        EXPECT_EQ(filter.shouldIgnore(each.window), each.ignored) << each.program;
    }
    // The extra identifiers reach a window's WM_CLASS instance too.
    EXPECT_TRUE(EyesPrivacyFilter({QStringLiteral("org.example.vault")})
                    .shouldIgnore(FrontmostWindow{"Vault", "org.example.Vault", "org.example.other"}));
}

} // namespace
} // namespace tolva
