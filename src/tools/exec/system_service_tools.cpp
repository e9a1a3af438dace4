/*
 * Serves three desktop tools, two by running a program through the shared ProcessRunner and one
 * that also asks the settings portal over D-Bus. An executor checks its arguments, resolves its
 * program, builds an argument vector and gives back the runner's text; a missing argument or
 * program ends in an "Error: " reply before anything is run. The arguments go to the runner as a
 * list, each value as its own element. The portal reading is a free function, so it can be used
 * without the tool.
 */
#include "tools/exec/system_service_tools.h"

#include "os/program_paths.h"
#include "tools/exec/program_command_executor.h"
#include "tools/exec/tool_arguments.h"
#include "tools/exec/tool_paths.h"

#include <QCoroDBusPendingCall>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFileInfo>

namespace tolva {

namespace {

constexpr int kPortalTimeoutMs = 5000;
constexpr qint64 kDefaultSpotlightLines = 20;
constexpr qsizetype kShortcutLines = 100;
constexpr int kAppearanceTimeoutSeconds = 5;

// An extended regular expression that matches `text` as it is written.
QString literalPattern(const QString& text) {
    // The backslash is in the set too, so one in the text is matched as itself. "a+b.txt" becomes
    // "a\+b\.txt".
    static const QString special = QStringLiteral(R"(.^$*+?()[]{}|\)");
    QString escaped;
    // Room for the worst case, in which every character gets a backslash.
    escaped.reserve(text.size() * 2);
    for (const QChar character : text) {
        if (special.contains(character)) {
            escaped += u'\\';
        }
        escaped += character;
    }
    return escaped;
}

// Answers from plocate's database of the file names on the machine: the paths
// that hold the query (any case), limited to the folder when one is given.
class SpotlightSearchExecutor final : public ToolExecutor {
public:
    SpotlightSearchExecutor(std::shared_ptr<const ProcessRunner> runner, DesktopSearchIndexes indexes)
        : runner_(std::move(runner)), indexes_(std::move(indexes)) {}

    QCoro::Task<QString> execute(QJsonObject object, ToolContext context) override {
        const ToolArguments arguments(std::move(object));
        const std::optional<QString> query = arguments.text(u"query");
        if (!query) {
            co_return QStringLiteral("Error: missing query");
        }
        const std::optional<QString> plocate = ProgramPaths::shared().resolve(QStringLiteral("plocate"));
        // The database is looked for as well as the program: with plocate installed but updatedb
        // never run, the reply still tells what to do.
        if (!plocate || !QFileInfo::exists(indexes_.plocateDatabase)) {
            co_return QStringLiteral(
                "Error: desktop search needs a file index: install plocate (and run updatedb "
                "once), which this system does not have.");
        }
        QStringList vector{QStringLiteral("--database"), indexes_.plocateDatabase,
                           QStringLiteral("--ignore-case")};
        if (const std::optional<QString> directory = arguments.text(u"directory")) {
            // Every pattern must match: the folder as the start of the path, the
            // query anywhere in it, both taken as written.
            const QString folder =
                QDir::cleanPath(ToolPaths::resolvePath(*directory, context.workingDirectory));
            // The "--" ends the options, so a query that begins with a dash is still a pattern.
            // Folder "/home/a" and query "b.c" give "^/home/a/" and "b\.c"; the slash after the
            // folder keeps "/home/ab" out. For the root the folder part is left empty, which gives
            // "^/" and not "^//", a pattern no clean path would match.
            vector << QStringLiteral("--regex") << QStringLiteral("--")
                   << QStringLiteral("^") + literalPattern(folder == u"/" ? QString() : folder) +
                          QStringLiteral("/")
                   << literalPattern(*query);
        } else {
            // Here the query follows plocate's own pattern rules: plain text matches anywhere in
            // the path, while one with *, ? or [ is a glob over the whole path.
            vector << QStringLiteral("--") << *query;
        }
        QCoro::Task<QString> running = runner_->runProcess(
            *plocate, vector, std::nullopt, arguments.wholeNumber(u"limit").value_or(kDefaultSpotlightLines),
            context.cancellation);
        const QString output = co_await running;
        // Compares with the runner's wording for an empty output. The two texts must stay the
        // same, or an empty search would answer with that wording instead of naming the query.
        if (output == u"(no output)") {
            co_return QStringLiteral("No results found for '%1'").arg(*query);
        }
        co_return output;
    }

private:
    std::shared_ptr<const ProcessRunner> runner_;
    DesktopSearchIndexes indexes_;
};

// Runs `shortcuts run <name>`, with `-i <input>` added when the call has an input, and answers
// with at most what the runner lets through under kShortcutLines.
class ShortcutsRunExecutor final : public ToolExecutor {
public:
    explicit ShortcutsRunExecutor(std::shared_ptr<const ProcessRunner> runner) : runner_(std::move(runner)) {}

    QCoro::Task<QString> execute(QJsonObject object, ToolContext context) override {
        const ToolArguments arguments(std::move(object));
        const std::optional<QString> name = arguments.text(u"name");
        if (!name) {
            co_return QStringLiteral("Error: missing shortcut name");
        }
        // The name goes into the vector with no "--" before it, so one shaped like an option would
        // be read as an option by the program; it is turned away here.
        if (const std::optional<QString> refused = optionLikeRefusal(u"shortcut name", *name)) {
            co_return *refused;
        }
        const std::optional<QString> program = ProgramPaths::shared().resolve(QStringLiteral("shortcuts"));
        if (!program) {
            co_return QStringLiteral("Error: Shortcuts are not available on this system.");
        }
        QStringList vector{QStringLiteral("run"), *name};
        if (const std::optional<QString> input = arguments.text(u"input")) {
            vector << QStringLiteral("-i") << *input;
        }
        QCoro::Task<QString> running =
            runner_->runProcess(*program, vector, std::nullopt, kShortcutLines, context.cancellation);
        co_return co_await running;
    }

private:
    std::shared_ptr<const ProcessRunner> runner_;
};

// GNOME keeps the desktop's light or dark choice in one setting, which every
// GNOME application and the settings portal follow.
const QString kInterfaceSchema = QStringLiteral("org.gnome.desktop.interface");
const QString kColorSchemeKey = QStringLiteral("color-scheme");

// The two actions take different ways: "get" asks the settings portal, so it works on desktops
// other than GNOME, while "set" writes GNOME's own key with gsettings. A set answers with what
// gsettings printed and does not read the value back.
class SystemAppearanceExecutor final : public ToolExecutor {
public:
    explicit SystemAppearanceExecutor(std::shared_ptr<const ProcessRunner> runner)
        : runner_(std::move(runner)) {}

    QCoro::Task<QString> execute(QJsonObject object, ToolContext context) override {
        const ToolArguments arguments(std::move(object));
        const std::optional<QString> action = arguments.text(u"action");
        if (!action) {
            co_return QStringLiteral("Error: missing action");
        }
        if (*action == u"get") {
            QCoro::Task<std::optional<uint>> reading = readPortalColorScheme();
            const std::optional<uint> scheme = co_await reading;
            if (!scheme) {
                co_return QStringLiteral("Error: the system appearance is not available on this system.");
            }
            // Only 1 answers "Dark"; no preference (0) and light (2) both answer "Light".
            constexpr uint kPrefersDark = 1;
            co_return QStringLiteral("Appearance: %1\nAccent Color: Default")
                .arg(*scheme == kPrefersDark ? QStringLiteral("Dark") : QStringLiteral("Light"));
        }
        if (*action == u"set") {
            // A missing flag is an error and not taken as false, since that would switch the
            // desktop to light on an incomplete call.
            const std::optional<bool> dark = arguments.flag(u"dark_mode");
            if (!dark) {
                co_return QStringLiteral("Error: specify dark_mode (true/false) for set action");
            }
            // setColorScheme() holds `context` by reference across its own waits. That is sound
            // because the object lives in this coroutine's frame, which stays until the awaited
            // task has ended.
            QCoro::Task<QString> setting = setColorScheme(*dark, context);
            co_return co_await setting;
        }
        co_return QStringLiteral("Error: unknown action '%1'. Use 'get' or 'set'.").arg(*action);
    }

private:
    // "default" is what GNOME's own settings write for light.
    QCoro::Task<QString> setColorScheme(bool dark, const ToolContext& context) const {
        const QString cannot = QStringLiteral(
            "Error: this desktop's appearance cannot be switched (it has no org.gnome.desktop.interface "
            "color-scheme setting).");
        const std::optional<QString> gsettings = ProgramPaths::shared().resolve(QStringLiteral("gsettings"));
        if (!gsettings) {
            co_return cannot;
        }
        // Prints true or false where the schema has the key; nothing (an error on
        // standard error) where it does not. A locked key fails the set itself,
        // which the exit code in the answer shows.
        QCoro::Task<QString> asking = runner_->runProgramPlainly(
            *gsettings, {QStringLiteral("writable"), kInterfaceSchema, kColorSchemeKey}, std::nullopt,
            kAppearanceTimeoutSeconds, context.cancellation);
        const QString writable = (co_await asking).trimmed();
        // The runner answers with text alone, so the two expected words are how success is told
        // from an error message. "false" goes on to the set, whose failure then reaches the user.
        if (writable != u"true" && writable != u"false") {
            co_return cannot;
        }
        QCoro::Task<QString> setting =
            runner_->runProgramPlainly(*gsettings,
                                       {QStringLiteral("set"), kInterfaceSchema, kColorSchemeKey,
                                        dark ? QStringLiteral("prefer-dark") : QStringLiteral("default")},
                                       std::nullopt, kAppearanceTimeoutSeconds, context.cancellation);
        co_return co_await setting;
    }

    std::shared_ptr<const ProcessRunner> runner_;
};

} // namespace

QCoro::Task<std::optional<uint>> readPortalColorScheme() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        co_return std::nullopt;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("Read"));
    call << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme");
    // Awaited, so the calling thread goes on serving events meanwhile. A portal that does not
    // answer in time comes back as an error message too and ends as nothing.
    const QDBusMessage reply = co_await bus.asyncCall(call, kPortalTimeoutMs);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        // The portal is there but has no such setting, which is an answer (0); any other error
        // means that nothing could be read.
        if (reply.errorName() == u"org.freedesktop.portal.Error.NotFound") {
            co_return 0u;
        }
        co_return std::nullopt;
    }
    // constFirst() below needs a list that is not empty.
    if (reply.arguments().isEmpty()) {
        co_return std::nullopt;
    }
    // Read wraps the value in one variant more than it declares; later portals do
    // not, so every layer is taken off.
    QVariant value = reply.arguments().constFirst();
    // A reply of variant(variant(1)) goes round twice and variant(1) once; both leave the plain 1.
    while (value.metaType() == QMetaType::fromType<QDBusVariant>()) {
        value = qvariant_cast<QDBusVariant>(value).variant();
    }
    bool ok = false;
    // `ok` tells a real 0, no preference, from a value that is not a number.
    const uint scheme = value.toUInt(&ok);
    if (!ok) {
        co_return std::nullopt;
    }
    co_return scheme;
}

// The runner is copied into each executor, so all three share one; `indexes` is moved, as only the
// search uses it.
QStringList registerSystemServiceTools(ToolRoutingTable& table, std::shared_ptr<const ProcessRunner> runner,
                                       DesktopSearchIndexes indexes) {
    return table.addAll({
        {QStringLiteral("spotlight_search"),
         std::make_shared<SpotlightSearchExecutor>(runner, std::move(indexes))},
        {QStringLiteral("shortcuts_run"), std::make_shared<ShortcutsRunExecutor>(runner)},
        {QStringLiteral("system_appearance"), std::make_shared<SystemAppearanceExecutor>(runner)},
    });
}

} // namespace tolva
