#include "os/credential_places.h"

#include "os/paths.h"
#include "os/real_path.h"

#include <QDir>
#include <QProcessEnvironment>

namespace tolva {

namespace {

// An XDG base folder: the variable where it names an absolute path, else its
// default under the home.
QString xdgFolder(const char* variable, const QString& fallback) {
    const QString value = qEnvironmentVariable(variable);
    return QDir::isAbsolutePath(value) ? QDir::cleanPath(value) : fallback;
}

// Under the home, as its programs keep them by default. A program that keeps
// its secrets beside what a build reads (cargo's, gradle's, maven's) is named by
// the file, so the folder around it can still be shown to a build.
constexpr const char16_t* kInHome[] = {
    // keys and the agents' and keyrings' files
    u".ssh",
    u".gnupg",
    u".pki",
    u".password-store",
    u".dbus-keyrings",
    u".Xauthority",
    u".ICEauthority",
    // logins for hosts, repositories and databases
    u".netrc",
    u".authinfo",
    u".authinfo.gpg",
    u".git-credentials",
    u".vault-token",
    u".pgpass",
    u".my.cnf",
    u".mylogin.cnf",
    // cloud and cluster tokens
    u".aws",
    u".azure",
    u".kube",
    u".oci",
    u".bluemix",
    u".fly",
    u".s3cfg",
    u".boto",
    u".terraform.d/credentials.tfrc.json",
    // registry tokens
    u".docker",
    u".dockercfg",
    u".npmrc",
    u".yarnrc",
    u".yarnrc.yml",
    u".pypirc",
    u".gem/credentials",
    u".cargo/credentials",
    u".cargo/credentials.toml",
    u".gradle/gradle.properties",
    u".m2/settings.xml",
    u".m2/settings-security.xml",
    u".nuget/NuGet/NuGet.Config",
    u".composer/auth.json",
    // browser profiles: logins and cookies
    u".mozilla",
    u".thunderbird",
    u".var/app",
};

// Under $XDG_CONFIG_HOME.
constexpr const char16_t* kInConfig[] = {
    u"Tolva",
    u"git/credentials",
    u"gh",
    u"hub",
    u"glab-cli",
    u"gcloud",
    u"doctl",
    u"hcloud",
    u"rclone",
    u"op",
    u"netlify",
    u"configstore",
    u"containers/auth.json",
    u"google-chrome",
    u"google-chrome-beta",
    u"google-chrome-unstable",
    u"chromium",
    u"BraveSoftware",
    u"microsoft-edge",
    u"vivaldi",
    u"opera",
    // chat applications built on a browser keep their sessions the same way
    u"Slack",
    u"discord",
    u"kwalletrc",
    u"composer/auth.json",
};

// Under $XDG_DATA_HOME.
constexpr const char16_t* kInData[] = {
    u"Tolva", u"keyrings", u"kwalletd", u"password-store", u"gnupg",
};

void appendUnder(QStringList& places, const QString& base, const auto& names) {
    for (const char16_t* name : names) {
        places.append(base + u'/' + QString::fromUtf16(name));
    }
}

} // namespace

QStringList CredentialPlaces::named() {
    const QString home = Paths::home();
    QStringList places;
    appendUnder(places, home, kInHome);
    appendUnder(places, xdgFolder("XDG_CONFIG_HOME", home + QStringLiteral("/.config")), kInConfig);
    appendUnder(places, xdgFolder("XDG_DATA_HOME", home + QStringLiteral("/.local/share")), kInData);
    // The display's and the session manager's cookies where the session moved them.
    for (const char* variable : {"XAUTHORITY", "ICEAUTHORITY"}) {
        const QString value = qEnvironmentVariable(variable);
        if (QDir::isAbsolutePath(value)) {
            places.append(QDir::cleanPath(value));
        }
    }
    places.removeDuplicates();
    return places;
}

QStringList CredentialPlaces::real() {
    QStringList places;
    for (const QString& place : named()) {
        places.append(RealPath::of(place));
    }
    places.removeDuplicates();
    return places;
}

bool CredentialPlaces::holds(QStringView path) {
    const QStringList names = named();
    for (const QString& place : names) {
        if (RealPath::liesBelowOrIs(path, place)) {
            return true;
        }
    }
    for (const QString& place : names) {
        if (const QString real = RealPath::of(place); real != place && RealPath::liesBelowOrIs(path, real)) {
            return true;
        }
    }
    return false;
}

} // namespace tolva
