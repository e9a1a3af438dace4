/*
 * Implements a handful of small tools and registers them in a routing table. Deleting and
 * outlining first turn the path into a judged place and then act on that place, not on the path
 * text again. Outlining and the docker listing are coroutines that wait for an external program,
 * found before anything is started; the others answer directly from run(). Failures come back as
 * answer text.
 */
#include "tools/exec/dispatcher_tool_executors.h"

#include "core/uuid_text.h"
#include "os/held_items.h"
#include "os/program_paths.h"
#include "tools/exec/handed_place.h"
#include "tools/exec/judged_places.h"
#include "tools/exec/program_lookup.h"
#include "tools/exec/tool_paths.h"

#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace tolva {

namespace {

// The item itself is removed: a link goes, what it points to stays.
std::optional<QString> removeFileOrEmptyFolder(const OpenedPlace& place) {
    // An empty result means success; otherwise it is the system's message for the error number.
    // Removal goes by the parent folder and the name within it, which is why a link is not
    // followed.
    const std::expected<JudgedPlaces::Parent, int> parent = JudgedPlaces::parent(place, false);
    if (!parent) {
        return qt_error_string(parent.error());
    }
    if (const auto removed = HeldItems::remove(parent->folder, parent->name, HeldItems::Removal::item);
        !removed) {
        return qt_error_string(removed.error());
    }
    return std::nullopt;
}

} // namespace

QString CameraSnapExecutor::run(const ToolArguments&, const ToolContext&) const {
    return QStringLiteral("Error: camera capture is not available on this system; no picture was taken.");
}

// `resolved` serves the lookup and the final message; the removal itself uses only the place that
// was found.
QString DeleteFileExecutor::run(const ToolArguments& arguments, const ToolContext& context) const {
    const std::optional<QString> path = arguments.text(u"path");
    if (!path) {
        return QStringLiteral("Error: missing path");
    }
    const QString resolved = ToolPaths::resolvePath(*path, context.workingDirectory);
    // Reach::item asks for the item at the path, in line with removing a link and not its target.
    // An error from here is already a complete answer and gets no prefix.
    const auto place = JudgedPlaces::find(context, resolved, OpenedPlace::Reach::item);
    if (!place) {
        return place.error();
    }
    if (const std::optional<QString> failure = removeFileOrEmptyFolder(*place)) {
        return QStringLiteral("Error deleting: ") + *failure;
    }
    return QStringLiteral("Deleted: ") + resolved;
}

// Only the text after the last dot counts, lower-cased: "a.test.TS" is treated as "ts". The
// patterns are not anchored to the line start, so indented members are found as well; the blank
// after most keywords keeps "func " from matching "function".
QString ViewCodeOutlineExecutor::outlinePattern(const QString& path) {
    const QString extension = QFileInfo(path).suffix().toLower();
    if (extension == u"swift") {
        return QStringLiteral(
            "(func |class |struct |enum |protocol |extension |@objc|var |let |typealias |import )");
    }
    if (extension == u"py" || extension == u"python") {
        return QStringLiteral("(def |class |import |from |async def )");
    }
    if (extension == u"js" || extension == u"ts" || extension == u"jsx" || extension == u"tsx") {
        return QStringLiteral("(function |class |const |let |var |export |import |async |interface |type )");
    }
    if (extension == u"rs") {
        return QStringLiteral("(fn |struct |enum |impl |trait |mod |use |pub )");
    }
    if (extension == u"go") {
        return QStringLiteral("(func |type |package |import |interface )");
    }
    if (extension == u"java" || extension == u"kt") {
        return QStringLiteral("(class |interface |enum |void |public |private |protected |package |import )");
    }
    // Reached for an extension not listed above and for a name without one, such as "Makefile"; it
    // mixes keywords of several languages.
    return QStringLiteral(
        "(func |class |struct |enum |protocol |extension |def |function |interface |type |import "
        "|export )");
}

// The pattern is chosen from the path as the caller gave it, because the name handed to grep
// stands for a descriptor and need not carry the extension. handing() is called on the shared
// const runner and gives a separate one for this run, so the descriptor is not added to the runner
// other calls use.
QCoro::Task<QString> ViewCodeOutlineExecutor::execute(QJsonObject arguments, ToolContext context) {
    const ToolArguments read(std::move(arguments));
    const std::optional<QString> path = read.text(u"path");
    if (!path) {
        co_return QStringLiteral("Error: missing path");
    }
    const std::optional<QString> grep = ProgramPaths::shared().resolve(QStringLiteral("grep"));
    if (!grep) {
        co_return ProgramLookup::notInstalledText(QStringLiteral("grep"));
    }
    // grep reads the file that was judged, handed to it by its descriptor. The
    // pattern is the value of -E, and the name is absolute, so grep never takes
    // it for an option.
    const QString resolved = ToolPaths::resolvePath(*path, context.workingDirectory);
    // `handed` has to stay in scope until the end: its descriptor is what grep reads, and its name
    // is needed again after the wait.
    const std::expected<HandedPlace, QString> handed = HandedPlace::find(context, resolved);
    if (!handed) {
        co_return handed.error();
    }
    const QStringList vector{QStringLiteral("-n"), QStringLiteral("-E"), outlinePattern(*path),
                             handed->name()};
    // Held here while it runs: the run refers to it.
    const ProcessRunner runner = runner_->handing({handed->descriptor()});
    QCoro::Task<QString> outline =
        runner.runProcess(*grep, vector, std::nullopt, kLineCap, context.cancellation);
    // Maps the name grep was given back to the resolved path, so the caller reads the path it
    // knows in the answer.
    co_return restoredNames(co_await outline, {{handed->name(), resolved}});
}

QCoro::Task<QString> DockerImagesExecutor::execute(QJsonObject, ToolContext context) {
    const std::optional<QString> docker = ProgramPaths::shared().resolve(QStringLiteral("docker"));
    if (!docker) {
        co_return ProgramLookup::notInstalledText(QStringLiteral("docker"));
    }
    // The fourth argument, which carries the line cap in the outline tool, is empty here: the
    // output is bounded by time, not by a number of lines.
    QCoro::Task<QString> images = runner_->runProcess(*docker, {QStringLiteral("images")}, std::nullopt,
                                                      std::nullopt, context.cancellation, kTimeout);
    co_return co_await images;
}

// The conversion to UTC is what puts the "Z" at the end; Qt writes a local time without any
// offset. 15:05:09.123 at UTC+1 gives 14:05:09.123Z.
QString CurrentTimeExecutor::run(const ToolArguments&, const ToolContext&) const {
    return clock_.now().toDateTime().toUTC().toString(Qt::ISODateWithMs);
}

QString GenerateUuidExecutor::run(const ToolArguments&, const ToolContext&) const {
    return uuidText(QUuid::createUuid());
}

// The outline and docker executors share ownership of `runner`, whereas the time executor keeps a
// plain reference to `clock`.
QStringList registerDispatcherAnsweredTools(ToolRoutingTable& table,
                                            std::shared_ptr<const ProcessRunner> runner, const Clock& clock) {
    return table.addAll({
        {QStringLiteral("camera_snap"), std::make_shared<CameraSnapExecutor>()},
        {QStringLiteral("delete_file"), std::make_shared<DeleteFileExecutor>()},
        {QStringLiteral("view_code_outline"), std::make_shared<ViewCodeOutlineExecutor>(runner)},
        {QStringLiteral("docker_images"), std::make_shared<DockerImagesExecutor>(runner)},
        {QStringLiteral("get_current_time"), std::make_shared<CurrentTimeExecutor>(clock)},
        {QStringLiteral("generate_uuid"), std::make_shared<GenerateUuidExecutor>()},
    });
}

} // namespace tolva
