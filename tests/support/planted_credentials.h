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
    };
};

} // namespace tolva::test
