#include "tools/exec/tool_child.h"

#include "tools/exec/secret_variable_names.h"
#include "tools/judged_call.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QProcess>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace tolva::ToolChild {

namespace {

// Whether a variable is passed on, decided once per name and value: every start
// filters nearly the same environment, and finding a credential in a value
// takes the masking's whole set of patterns. Kept by a digest, so that no
// secret's value stays behind in it; bounded, as a long session's variables may
// keep changing.
class VariableVerdicts {
public:
    // The one memo of the process: the environment filtered is the process's own.
    static VariableVerdicts& shared() {
        static VariableVerdicts verdicts;
        return verdicts;
    }

    bool kept(const QString& name, const QString& value) {
        QCryptographicHash digest(QCryptographicHash::Sha256);
        digest.addData(QByteArrayView(reinterpret_cast<const char*>(name.constData()),
                                      name.size() * qsizetype(sizeof(QChar))));
        digest.addData(QByteArrayView("\0\0", qsizetype(sizeof(QChar))));
        digest.addData(QByteArrayView(reinterpret_cast<const char*>(value.constData()),
                                      value.size() * qsizetype(sizeof(QChar))));
        QByteArray key = digest.result();
        {
            const QMutexLocker lock(&mutex_);
            if (const auto known = verdicts_.constFind(key); known != verdicts_.cend()) {
                return *known;
            }
        }
        const bool keep =
            (!SecretVariableNames::looksSecret(name) || SecretVariableNames::isSessionAddress(name)) &&
            !SecretVariableNames::holdsCredential(name, value);
        const QMutexLocker lock(&mutex_);
        if (verdicts_.size() >= kMostKept) {
            verdicts_.clear();
        }
        verdicts_.insert(std::move(key), keep);
        return keep;
    }

private:
    static constexpr qsizetype kMostKept = 4096;
    QMutex mutex_;
    QHash<QByteArray, bool> verdicts_;
};

} // namespace

namespace {

void addText(QCryptographicHash& digest, const QString& text) {
    const qsizetype size = text.size();
    digest.addData(QByteArrayView(reinterpret_cast<const char*>(&size), qsizetype(sizeof size)));
    digest.addData(
        QByteArrayView(reinterpret_cast<const char*>(text.constData()), size * qsizetype(sizeof(QChar))));
}

// Which variables a whole environment loses, decided once per environment:
// nearly every start passes the same one, and its names alone are kept, by the
// digest of every name and value (each with its length, so that no two
// environments read alike).
class EnvironmentVerdicts {
public:
    static EnvironmentVerdicts& shared() {
        static EnvironmentVerdicts verdicts;
        return verdicts;
    }

    std::optional<QStringList> dropped(const QByteArray& key) {
        const QMutexLocker lock(&mutex_);
        if (const auto known = dropped_.constFind(key); known != dropped_.cend()) {
            return *known;
        }
        return std::nullopt;
    }

    void keep(QByteArray key, QStringList names) {
        const QMutexLocker lock(&mutex_);
        if (dropped_.size() >= kMostKept) {
            dropped_.clear();
        }
        dropped_.insert(std::move(key), std::move(names));
    }

private:
    static constexpr qsizetype kMostKept = 64;
    QMutex mutex_;
    QHash<QByteArray, QStringList> dropped_;
};

} // namespace

ConfinementScope scopeOf(const ToolContext& context) {
    ConfinementScope scope{.projectFolder = context.workingDirectory};
    if (!context.judged) {
        return scope;
    }
    const JudgedCall& judged = *context.judged;
    scope.unconfinedOnce = judged.unconfinedOnce;
    scope.offline = judged.offline;
    scope.alsoReadable = judged.reads;
    scope.repositoryMayBeMade = judged.makesRepository;
    for (const ProgramStart& start : judged.programs) {
        if (QDir::isAbsolutePath(start.program)) {
            scope.alsoReadable.append(start.program);
        }
    }
    return scope;
}

QProcessEnvironment environment(const QProcessEnvironment& environment) {
    if (environment.inheritsFromParent()) {
        // Nothing is known of it to pass on.
        return QProcessEnvironment();
    }
    const QStringList names = environment.keys();
    QStringList values;
    values.reserve(names.size());
    QCryptographicHash digest(QCryptographicHash::Blake2b_256);
    for (const QString& name : names) {
        values.append(environment.value(name));
        addText(digest, name);
        addText(digest, values.constLast());
    }
    const QByteArray key = digest.result();
    QProcessEnvironment kept = environment;
    std::optional<QStringList> dropped = EnvironmentVerdicts::shared().dropped(key);
    if (!dropped) {
        VariableVerdicts& verdicts = VariableVerdicts::shared();
        dropped.emplace();
        for (qsizetype i = 0; i < names.size(); ++i) {
            if (!verdicts.kept(names[i], values[i])) {
                dropped->append(names[i]);
            }
        }
        EnvironmentVerdicts::shared().keep(key, *dropped);
    }
    for (const QString& name : std::as_const(*dropped)) {
        kept.remove(name);
    }
    return kept;
}

namespace {

using Settings = QList<std::pair<QString, QString>>;

QProcessEnvironment withSettings(QProcessEnvironment environment, const Settings& settings) {
    for (const auto& [name, value] : settings) {
        environment.insert(name, value);
    }
    return environment;
}

// The process's own environment filtered, kept while the process's variables
// read as they did: a start that names no environment of its own passes it,
// and reading it afresh decodes every name and value. Known by a digest of
// the variables' own bytes, so that no value stays behind beside the result,
// which holds none of the dropped ones. The settings of the last start are
// kept applied to it: starts of one tool set the same ones, and setting them
// afresh copies every variable, which the confinement then compares one by
// one with the environment it adjusted last.
class OwnEnvironment {
public:
    static OwnEnvironment& shared() {
        static OwnEnvironment own;
        return own;
    }

    QProcessEnvironment filtered(const Settings& settings) {
        QCryptographicHash digest(QCryptographicHash::Blake2b_256);
        for (char** variable = environ; *variable != nullptr; ++variable) {
            // Each with its terminator, so that no two lists read alike.
            digest.addData(QByteArrayView(*variable, qsizetype(std::strlen(*variable)) + 1));
        }
        QByteArray key = digest.result();
        std::optional<QProcessEnvironment> kept;
        {
            const QMutexLocker lock(&mutex_);
            if (key == key_) {
                if (settings == settings_) {
                    return set_;
                }
                kept = kept_;
            }
        }
        if (!kept) {
            kept = environment(QProcessEnvironment::systemEnvironment());
        }
        QProcessEnvironment set = withSettings(*kept, settings);
        const QMutexLocker lock(&mutex_);
        key_ = std::move(key);
        kept_ = *std::move(kept);
        settings_ = settings;
        set_ = set;
        return set;
    }

private:
    QMutex mutex_;
    QByteArray key_;
    QProcessEnvironment kept_;
    Settings settings_;
    QProcessEnvironment set_;
};

// The environment a child gets: the one the command names or the process's
// own, without what may not pass, and with the command's settings.
QProcessEnvironment filtered(const std::optional<QProcessEnvironment>& environment,
                             const Settings& settings = {}) {
    return environment ? withSettings(ToolChild::environment(*environment), settings)
                       : OwnEnvironment::shared().filtered(settings);
}

// The confinement for a detached child confined to `scope`, with the
// environment it needs; none for a scope the user let run unconfined once.
std::expected<std::shared_ptr<const ChildConfinement>, QString>
confinement(const ConfinementScope& scope, QProcessEnvironment& environment) {
    if (scope.unconfinedOnce) {
        return nullptr;
    }
    std::expected<std::shared_ptr<const ChildConfinement>, QString> made =
        CommandConfinement::shared().prepare(scope);
    if (!made) {
        return std::unexpected(CommandConfinement::kFailurePrefix.toString() + made.error());
    }
    if (*made) {
        // Confined: no address of the desktop, folders and caches of its own.
        (*made)->adjust(environment);
    }
    return made;
}

} // namespace

QCoro::Task<std::expected<ChildOutcome, QString>> run(ChildCommand command, Clock& clock,
                                                      CancellationToken cancellation) {
    return run(std::move(command), clock, std::move(cancellation), ChildOutputPieces{});
}

QCoro::Task<std::expected<ChildOutcome, QString>>
run(ChildCommand command, Clock& clock, CancellationToken cancellation, ChildOutputPieces pieces) {
    command.environment = filtered(command.environment, command.settings);
    const bool unconfinedOnce = command.confinedTo && command.confinedTo->unconfinedOnce;
    QCoro::Task<std::expected<ChildOutcome, QString>> running =
        runChild(std::move(command), clock, std::move(cancellation), std::move(pieces));
    std::expected<ChildOutcome, QString> outcome = co_await running;
    if (outcome && unconfinedOnce) {
        outcome->confinement = RunConfinement::unconfinedOnce;
    }
    co_return outcome;
}

namespace {

// Qt's detached start runs no child modifier, so a confined detached child is
// made here, as Qt makes one: a child that leads a new session starts the
// program in a grandchild of its own and ends, so nothing is left to reap. All
// the grandchild does between fork and exec is async-signal-safe.
std::expected<qint64, QString> startConfinedDetached(const QString& program, const QStringList& arguments,
                                                     const std::optional<QString>& workingDirectory,
                                                     const QProcessEnvironment& environment,
                                                     const ChildConfinement& confinement) {
    const ChildCommand command{.program = program, .workingDirectory = workingDirectory};
    if (!QFileInfo(program).isExecutable() || QFileInfo(program).isDir() ||
        (workingDirectory && !QFileInfo(*workingDirectory).isDir())) {
        return std::unexpected(describeLaunchFailure(command));
    }
    const QString startFolder = workingDirectory ? *workingDirectory : QDir::currentPath();
    const QString realFolder = sandboxRealPath(startFolder);
    if (std::optional<QString> hidden = confinement.hiddenWorkingFolder(startFolder, realFolder)) {
        return std::unexpected(*hidden);
    }
    ConfinementReport report;
    const ChildConfinement::Start start = confinement.start(
        program, arguments, environment.value(QStringLiteral("PATH")), realFolder, report.writingEnd(), true);
    std::vector<QByteArray> words{QFile::encodeName(start.program)};
    for (const QString& argument : start.arguments) {
        words.push_back(argument.toLocal8Bit());
    }
    std::vector<QByteArray> variables;
    for (const QString& variable : environment.toStringList()) {
        variables.push_back(variable.toLocal8Bit());
    }
    const auto pointers = [](std::vector<QByteArray>& texts) {
        std::vector<char*> vector;
        for (QByteArray& text : texts) {
            vector.push_back(text.data());
        }
        vector.push_back(nullptr);
        return vector;
    };
    const std::vector<char*> argv = pointers(words);
    const std::vector<char*> envp = pointers(variables);
    const QByteArray folder = workingDirectory ? QFile::encodeName(*workingDirectory) : QByteArray();

    int ends[2] = {-1, -1};
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        return std::unexpected(describeLaunchFailure(command));
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::setsid();
        const pid_t grandchild = ::fork();
        if (grandchild != 0) {
            [[maybe_unused]] const ssize_t written = ::write(ends[1], &grandchild, sizeof grandchild);
            ::_exit(0);
        }
        // Close-on-exec: only its copies on the standard streams reach the program.
        const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
            ::dup2(null, stream);
        }
        if (!folder.isEmpty() && ::chdir(folder.constData()) != 0) {
            ::_exit(127);
        }
        report.applyInChild(confinement, true);
        ::execve(argv.front(), argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(ends[1]);
    report.closeWritingEnd();
    pid_t grandchild = -1;
    const bool heard =
        child > 0 && ::read(ends[0], &grandchild, sizeof grandchild) == ssize_t(sizeof grandchild);
    ::close(ends[0]);
    if (child > 0) {
        int status = 0;
        ::waitpid(child, &status, 0);
    }
    if (!heard || grandchild <= 0) {
        return std::unexpected(describeLaunchFailure(command));
    }
    if (std::optional<QString> refused = report.failureToStart(
            confinement.isolated(), [&command] { return describeLaunchFailure(command); })) {
        return std::unexpected(*refused);
    }
    return qint64(grandchild);
}

} // namespace

std::expected<DetachedChild, QString> startDetached(const QString& program, const QStringList& arguments,
                                                    const std::optional<QString>& workingDirectory,
                                                    const std::optional<QProcessEnvironment>& environment,
                                                    const std::optional<ConfinementScope>& confinedTo) {
    QProcessEnvironment kept = filtered(environment);
    RunConfinement ran = RunConfinement::none;
    if (confinedTo) {
        std::expected<std::shared_ptr<const ChildConfinement>, QString> made = confinement(*confinedTo, kept);
        if (!made) {
            return std::unexpected(made.error());
        }
        if (*made) {
            const std::expected<qint64, QString> pid =
                startConfinedDetached(program, arguments, workingDirectory, kept, **made);
            if (!pid) {
                return std::unexpected(pid.error());
            }
            return DetachedChild{*pid, RunConfinement::confined, *made};
        }
        if (confinedTo->unconfinedOnce) {
            ran = RunConfinement::unconfinedOnce;
        }
    }
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setProcessEnvironment(kept);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    if (workingDirectory) {
        process.setWorkingDirectory(*workingDirectory);
    }
    qint64 pid = 0;
    if (!process.startDetached(&pid)) {
        return std::unexpected(
            describeLaunchFailure(ChildCommand{.program = program, .workingDirectory = workingDirectory}));
    }
    return DetachedChild{pid, ran};
}

} // namespace tolva::ToolChild
