#pragma once

#include <QByteArray>
#include <QList>
#include <optional>
#include <utility>

namespace tolva::test {

// Credentials of the app's environment that no started server may inherit: by
// secret names, and by values alone under names that carry no secret word.
class PlantedCredentials {
public:
    PlantedCredentials() {
        for (const auto& [name, value] : kPlanted) {
            qputenv(name, value);
        }
    }
    ~PlantedCredentials() {
        for (const auto& [name, value] : kPlanted) {
            qunsetenv(name);
        }
    }
    PlantedCredentials(const PlantedCredentials&) = delete;
    PlantedCredentials& operator=(const PlantedCredentials&) = delete;

    // The name of the first planted credential whose name or value the NUL- or
    // line-separated `environment` holds; nothing when it holds none.
    static std::optional<QByteArray> foundIn(const QByteArray& environment) {
        for (const auto& [name, value] : kPlanted) {
            if (environment.contains(value) || environment.startsWith(QByteArray(name) + '=') ||
                environment.contains('\0' + QByteArray(name) + '=')) {
                return QByteArray(name);
            }
        }
        return std::nullopt;
    }

private:
    static constexpr std::pair<const char*, const char*> kPlanted[] = {
        {"TOLVA_PLANTED_OPENAI_API_KEY", "sk-planted0000000000000000000001"},
        {"TOLVA_PLANTED_GITHUB_TOKEN", "ghp_planted000000000000000000000002"},
        {"TOLVA_PLANTED_DATABASE_URL", "postgres://app:planted-pw-3@db.internal/app"},
        {"TOLVA_PLANTED_REDIS_URL", "redis://:planted-pw-4@cache.internal:6379/0"},
        {"MYSQL_PWD", "planted-pw-5"},
        {"PGPASSWORD", "planted-pw-6"},
        {"TOLVA_PLANTED_SENTRY_DSN", "https://planted7@o1.ingest.example.io/1"},
        {"TOLVA_PLANTED_HOOK", "https://hooks.slack.com/services/T0/B0/planted8"},
        {"TOLVA_PLANTED_BEARER", "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJwbGFudGVkOSJ9.c2lnbmF0dXJlcGxhbnRlZDk"},
        // By their shape alone: a CI job's token whose claims do not begin as
        // most do, connection strings with their keys, and base64 of a
        // kubeconfig, of a PEM key and of a service account's JSON key.
        {"TOLVA_PLANTED_CI_JOB_JWT",
         "eyJhbGciOiJSUzI1NiIsImtpZCI6ImsxIiwidHlwIjoiSldUIn0."
         "eyAic3ViIjogInByb2plY3RfcGF0aDpncm91cC9wbGFudGVkMTAiLCAiaXNzIjogImdpdGxhYi5leGFtcGxlLmNvbSJ9."
         "c2lnbmF0dXJlcGxhbnRlZDEw"},
        {"TOLVA_PLANTED_STORAGE",
         "DefaultEndpointsProtocol=https;AccountName=planted11;AccountKey=cGxhbnRlZDExa2V5;EndpointSuffix="
         "core.windows.net"},
        {"TOLVA_PLANTED_BUS", "Endpoint=sb://planted.servicebus.windows.net/;SharedAccessKeyName=Root;"
                              "SharedAccessKey=cGxhbnRlZDE1a2V5"},
        {"TOLVA_PLANTED_KUBECONFIG_DATA", "YXBpVmVyc2lvbjogdjEKa2luZDogQ29uZmlnCmNsdXN0ZXJzOgotIGNsdXN0ZXI6Ci"
                                          "AgICBzZXJ2ZXI6IGh0dHBzOi8vazhzLmlu"
                                          "dGVybmFsOjY0NDMKICBuYW1lOiBwcm9kCnVzZXJzOgotIG5hbWU6IGFkbWluCiAgdX"
                                          "NlcjoKICAgIHRva2VuOiBwbGFudGVkLWt1"
                                          "YmUtMTIK"},
        {"TOLVA_PLANTED_CERT_B64", "LS0tLS1CRUdJTiBQUklWQVRFIEtFWS0tLS0tCk1JSUJWQUlCQURBTkJna3Foa2lHOXcwQkFRR"
                                   "UZBQVNDQVQ0d2dnRTZwbGFudGVk"
                                   "cGVtMTMKLS0tLS1FTkQgUFJJVkFURSBLRVktLS0tLQo="},
        {"TOLVA_PLANTED_GCP_SA",
         "eyJ0eXBlIjogInNlcnZpY2VfYWNjb3VudCIsICJwcm9qZWN0X2lkIjogIngiLCAicHJpdmF0ZV9rZXlfaWQiOiAicGxhbnRlZDE"
         "0"
         "IiwgInByaXZhdGVfa2V5IjogIi0tLS0tQkVHSU4gUFJJVkFURSBLRVktLS0tLVxcbnBsYW50ZWQxNFxcbi0tLS0tRU5EIFBSSVZ"
         "B"
         "VEUgS0VZLS0tLS1cXG4iLCAiY2xpZW50X2VtYWlsIjogInhAeC5pYW0uZ3NlcnZpY2VhY2NvdW50LmNvbSJ9"},
    };
};

} // namespace tolva::test
