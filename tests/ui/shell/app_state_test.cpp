// The application's wiring of the tool gates, driven through the view model's
// dispatcher as a model's calls are.

#include "engine/chat_view_model_harness.h"
#include "support/qt_printers.h"
#include "ui/shell/app_state.h"
#include "ui/shell/brain_config_file.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace tolva {
namespace {

TEST(AppState, TheConscienceFollowsTheBrainConfigurationAsItIsAtEachCall) {
    test::ViewModelHarness harness;
    harness.prepareRegistry();
    AppState state(harness.dependencies());
    ChatViewModel& vm = state.viewModel();
    const QString project = QFileInfo(harness.home.write(QStringLiteral("work/app/README.md"), "")).canonicalPath();
    vm.setWorkingDirectory(project);
    OfferedTools offered;
    offered.builtInNames.insert(QStringLiteral("write_file"));
    const QString key = project + QStringLiteral("/keys/id_rsa");
    const QString refused = QStringLiteral("Refused by Conscience: refusing to write to a credentials/secret path.");

    struct Case {
        const char* name;
        std::optional<QByteArray> brain;
        bool runs;
    };
    const Case cases[] = {
        {"no brain.json: the default is on", std::nullopt, false},
        {"switched off", R"({"conscienceEnabled": false})", true},
        {"switched on again, without a restart", R"({"conscienceEnabled": true, "eyesEnabled": true})", false},
        {"a mistyped switch makes every value its default", R"({"conscienceEnabled": "no"})", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(BrainConfigFile::path());
        QFile::remove(key);
        if (c.brain) {
            harness.home.write(QStringLiteral(".tolva/brain.json"), *c.brain);
        }
        const QString result =
            QCoro::waitFor(vm.executeToolCall(QStringLiteral("write_file"),
                                              QStringLiteral(R"({"path":"keys/id_rsa","content":"k"})"), offered,
                                              CancellationToken(), std::nullopt));
        if (c.runs) {
            EXPECT_NE(result, refused);
            EXPECT_TRUE(QFileInfo::exists(key)) << result.toStdString();
        } else {
            EXPECT_EQ(result, refused);
            EXPECT_FALSE(QFileInfo::exists(key));
        }
    }
}

} // namespace
} // namespace tolva
