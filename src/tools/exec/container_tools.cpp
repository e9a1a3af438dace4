/*
 * Turns the arguments of the container tools into docker and kubectl command lines. Each builder
 * checks its operands, collects an argument list and gives a ProgramCommand with a time limit, or
 * an error text in its place. Nothing is started here: registerContainerTools pairs each builder
 * with a tool name and hands it, with the shared runner, to a ProgramCommandExecutor. The builders
 * keep no state between calls, and no shell line is put together, so a value with spaces stays one
 * argument.
 */
#include "tools/exec/container_tools.h"

#include "tools/exec/program_command_executor.h"
#include "tools/exec/tool_paths.h"

namespace tolva {

namespace {

using Built = std::expected<ProgramCommand, QString>;

const QString kDocker = QStringLiteral("docker");
const QString kKubectl = QStringLiteral("kubectl");

// Adds the option and its value as two entries, so "-t" and "my app:1" reach the client as exactly
// two arguments. Only a missing value leaves the option out; an empty string that is present is
// still passed on.
void appendOption(QStringList& vector, const QString& option, const std::optional<QString>& value) {
    if (value) {
        vector.append({option, *value});
    }
}

// A required operand that must not read as an option.
std::expected<QString, QString> operand(const ToolArguments& arguments, QStringView key) {
    const std::optional<QString> value = arguments.text(key);
    if (!value) {
        return std::unexpected(QStringLiteral("Error: missing '%1' parameter").arg(key));
    }
    // This matters for values that stand alone on the command line: an image given as
    // "--privileged" would otherwise be taken as a setting of the run.
    if (std::optional<QString> refusal = optionLikeRefusal(key, *value)) {
        return std::unexpected(*refusal);
    }
    return *value;
}

Built dockerBuild(const ToolArguments& arguments, const ToolContext& context) {
    QStringList vector{QStringLiteral("build")};
    appendOption(vector, QStringLiteral("-t"), arguments.text(u"tag"));
    appendOption(vector, QStringLiteral("-f"), arguments.text(u"dockerfile"));
    appendFlag(vector, QStringLiteral("--no-cache"), arguments, u"no_cache");
    // The build context is docker's positional operand. Without a path it is ".", resolved against
    // the context's working directory, because this command sets no working directory of its own.
    vector.append(ToolPaths::resolvePath(arguments.text(u"path").value_or(QStringLiteral(".")),
                                         context.workingDirectory));
    return ProgramCommand{.program = kDocker, .arguments = vector, .timeoutSeconds = 300};
}

// The order of the list carries meaning: docker reads options up to the image and takes everything
// after it as the container's command. With detach set, ports ["8080:80"], image "nginx" and
// command "nginx -t", the list is run -d -p 8080:80 nginx nginx -t.
Built dockerRun(const ToolArguments& arguments, const ToolContext&) {
    const std::expected<QString, QString> image = operand(arguments, u"image");
    if (!image) {
        return std::unexpected(image.error());
    }
    QStringList vector{QStringLiteral("run")};
    appendFlag(vector, QStringLiteral("-d"), arguments, u"detach");
    appendFlag(vector, QStringLiteral("--rm"), arguments, u"remove");
    appendOption(vector, QStringLiteral("--name"), arguments.text(u"name"));
    const std::pair<QStringView, QString> lists[] = {
        {u"ports", QStringLiteral("-p")}, {u"env", QStringLiteral("-e")}, {u"volumes", QStringLiteral("-v")}};
    // Each list entry repeats its option, so two ports give -p twice. A missing list counts as
    // empty and adds nothing.
    for (const auto& [key, option] : lists) {
        for (const QString& value : arguments.textList(key).value_or(QStringList())) {
            vector.append({option, value});
        }
    }
    vector.append(*image);
    // Split into words here because no shell will do it. Words such as "-c" need no refusal: after
    // the image they belong to the container's program.
    if (const std::optional<QString> command = arguments.text(u"command")) {
        vector.append(containerCommandWords(*command));
    }
    return ProgramCommand{.program = kDocker, .arguments = vector, .timeoutSeconds = 60};
}

Built dockerLogs(const ToolArguments& arguments, const ToolContext&) {
    const std::expected<QString, QString> container = operand(arguments, u"container");
    if (!container) {
        return std::unexpected(container.error());
    }
    QStringList vector{QStringLiteral("logs")};
    if (const std::optional<qint64> tail = arguments.wholeNumber(u"tail")) {
        vector.append({QStringLiteral("--tail"), QString::number(*tail)});
    }
    // With -f docker keeps streaming while the container runs, so a call that follows relies on
    // the time limit below to come to an end.
    appendFlag(vector, QStringLiteral("-f"), arguments, u"follow");
    vector.append(*container);
    return ProgramCommand{.program = kDocker, .arguments = vector, .timeoutSeconds = 15};
}

// -d is always passed, since an attached "up" would stay in the foreground as long as the services
// run. An empty service list names none, which compose takes as all of the project's services.
Built composeUp(const ToolArguments& arguments, const ToolContext& context) {
    QStringList vector{QStringLiteral("compose"), QStringLiteral("up"), QStringLiteral("-d")};
    const QStringList services = arguments.textList(u"services").value_or(QStringList());
    // All names are checked before any is added, so one refused name refuses the whole call.
    for (const QString& service : services) {
        // Services come after the options, where compose would still take one.
        if (std::optional<QString> refusal = optionLikeRefusal(u"service", service)) {
            return std::unexpected(*refusal);
        }
    }
    vector.append(services);
    appendFlag(vector, QStringLiteral("--build"), arguments, u"build");
    return ProgramCommand{.program = kDocker,
                          .arguments = vector,
                          .workingDirectory = clientFolder(arguments, context, {u"directory", u"path"}),
                          .timeoutSeconds = 120};
}

Built composeDown(const ToolArguments& arguments, const ToolContext& context) {
    QStringList vector{QStringLiteral("compose"), QStringLiteral("down")};
    // For "down", -v also removes the project's volumes and the data in them, so it is passed on
    // request only.
    appendFlag(vector, QStringLiteral("-v"), arguments, u"volumes");
    return ProgramCommand{.program = kDocker,
                          .arguments = vector,
                          .workingDirectory = clientFolder(arguments, context, {u"directory", u"path"}),
                          .timeoutSeconds = 30};
}

Built kubectlApply(const ToolArguments& arguments, const ToolContext& context) {
    const std::optional<QString> file = firstText(arguments, {u"file", u"path"});
    if (!file) {
        return std::unexpected(QStringLiteral("Error: missing 'file' parameter"));
    }
    QStringList vector{QStringLiteral("apply"), QStringLiteral("-f"),
                       ToolPaths::resolvePath(*file, context.workingDirectory)};
    appendOption(vector, QStringLiteral("-n"), arguments.text(u"namespace"));
    // A client-side dry run prints what would be sent without changing the cluster.
    appendFlag(vector, QStringLiteral("--dry-run=client"), arguments, u"dry_run");
    return ProgramCommand{.program = kKubectl, .arguments = vector, .timeoutSeconds = 30};
}

Built kubectlGet(const ToolArguments& arguments, const ToolContext&) {
    const std::expected<QString, QString> resource = operand(arguments, u"resource");
    if (!resource) {
        return std::unexpected(resource.error());
    }
    const std::optional<QString> name = arguments.text(u"name");
    // The name is optional: without it kubectl lists every object of the resource type. Where
    // given it is a bare operand, so it gets the same check as the resource. Resource "pods",
    // namespace "dev" and name "web" give get pods -n dev web.
    if (name) {
        if (std::optional<QString> refusal = optionLikeRefusal(u"name", *name)) {
            return std::unexpected(*refusal);
        }
    }
    QStringList vector{QStringLiteral("get"), *resource};
    appendOption(vector, QStringLiteral("-n"), arguments.text(u"namespace"));
    appendOption(vector, QStringLiteral("-o"), arguments.text(u"output"));
    if (name) {
        vector.append(*name);
    }
    return ProgramCommand{.program = kKubectl, .arguments = vector, .timeoutSeconds = 15};
}

} // namespace

// Walks the text once, gathering characters in `current` until white space outside quotes ends the
// word. Quoted parts join what they touch: sh -c 'echo hi' gives three words, and a"b c"d gives
// the single word ab cd. A backslash is an ordinary character.
QStringList containerCommandWords(const QString& text) {
    QStringList words;
    QString current;
    bool inWord = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isSpace()) {
            if (inWord) {
                words.append(std::exchange(current, QString()));
                inWord = false;
            }
            continue;
        }
        // Set before the quote is looked at, so that '' yields an empty word instead of vanishing.
        inWord = true;
        if (c == u'\'' || c == u'"') {
            const qsizetype end = text.indexOf(c, i + 1);
            const qsizetype stop = end < 0 ? text.size() : end;
            current += text.mid(i + 1, stop - i - 1);
            // Lands on the closing quote, which the loop's ++i then steps over. For an unclosed
            // quote, `stop` is the text's size and the loop ends.
            i = stop;
            continue;
        }
        current += c;
    }
    // The last word has no white space after it to end it, so it is added here.
    if (inWord) {
        words.append(current);
    }
    return words;
}

QStringList registerContainerTools(ToolRoutingTable& table, std::shared_ptr<const ProcessRunner> runner) {
    // Capturing `runner` by reference is enough, as the lambda is used only while this call runs.
    const auto executor = [&runner](ProgramCommandExecutor::Builder builder) {
        return std::make_shared<ProgramCommandExecutor>(runner, std::move(builder));
    };
    return table.addAll({
        {QStringLiteral("docker_build"), executor(dockerBuild)},
        {QStringLiteral("docker_run"), executor(dockerRun)},
        {QStringLiteral("docker_logs"), executor(dockerLogs)},
        {QStringLiteral("docker_compose_up"), executor(composeUp)},
        {QStringLiteral("docker_compose_down"), executor(composeDown)},
        {QStringLiteral("kubectl_apply"), executor(kubectlApply)},
        {QStringLiteral("kubectl_get"), executor(kubectlGet)},
    });
}

} // namespace tolva
