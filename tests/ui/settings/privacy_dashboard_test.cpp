// The settings window's privacy page over the fixture's chat: local or cloud by
// the provider and its address, the hardware read as the system tools read it,
// the badge setting, and the manifest saved through an injected dialog.

#include "os/user_defaults.h"
#include "settings_fixture.h"
#include "support/event_wait.h"
#include "ui/kit/toggle_switch.h"
#include "ui/settings/privacy_dashboard_view.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using test::waitUntil;

// Compares what the privacy page displays with the provider setup, the machine and the files it
// writes. Most tests get the page from the shared settings fixture, while the manifest test builds
// its own view so that it can inject the save dialog. For the hardware test, run() starts a system
// tool and field() picks one value out of its report; a tool that is missing, hangs or fails
// yields an empty string, and the caller then skips that comparison. Changes made through the
// registry or the service are followed by processEvents() before the page is read again.
QString run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(test::hangBoundMs()) || process.exitCode() != 0) {
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The value after "<field>:" in a tool's report.
QString field(const QString& report, const QString& name) {
    // The multiline option lets ^ and $ match at line breaks, and the name is escaped so its
    // characters are taken literally. "Model name:   X" gives "X"; a report without the field
    // gives an empty string.
    const QRegularExpression line(QStringLiteral("^%1:\\s*(.*)$").arg(QRegularExpression::escape(name)),
                                  QRegularExpression::MultilineOption);
    return line.match(report).captured(1).trimmed();
}

struct PrivacyDashboardTest : ::testing::Test {
    test::SettingsFixture fx;

    PrivacyDashboardView& page() {
        fx.open(SettingsTab::privacy);
        return fx.tab<PrivacyDashboardView>();
    }
};

TEST_F(PrivacyDashboardTest, LocalOnlyForTheLocalServerAtALoopbackAddress) {
    PrivacyDashboardView& view = page();
    MultiProviderAIService& service = *fx.viewModel().aiService();
    AIModelRegistry& registry = fx.registry();
    // One row sets provider, address and, optionally, a model of another provider; local and
    // cloudLabel are what the page should then show.
    struct Case {
        const char* name;
        AIProvider provider;
        std::optional<AIProvider> modelProvider;
        const char* ollamaURL;
        bool local;
        const char* cloudLabel;
    };
    // The loopback rows cover an IPv4 address, an upper-case host name with a path, and IPv6. The
    // openRouter row keeps a loopback ollama address to show that it does not make a cloud
    // provider local. In the last row the selected model belongs to ollama while the provider is
    // anthropic, and the model's provider decides.
    const Case cases[] = {
        {"ollama at loopback", AIProvider::ollama, std::nullopt, "http://127.0.0.1:11434", true,
         "Cloud providers"},
        {"ollama at localhost", AIProvider::ollama, std::nullopt, "http://LOCALHOST:11434/v1", true,
         "Cloud providers"},
        {"ollama at ::1", AIProvider::ollama, std::nullopt, "http://[::1]:11434", true, "Cloud providers"},
        {"ollama elsewhere", AIProvider::ollama, std::nullopt, "http://192.0.2.1:11434", false, "Ollama API"},
        {"openRouter", AIProvider::openRouter, std::nullopt, "http://127.0.0.1:11434", false,
         "OpenRouter API"},
        {"another provider's model", AIProvider::anthropic, AIProvider::ollama, "http://127.0.0.1:11434",
         true, "Cloud providers"},
    };
    for (const Case& c : cases) {
        // The service and registry are shared by all rows, so each row sets the address and the
        // provider again instead of relying on the row before.
        registry.updateProviderConfiguration(AIProvider::ollama, std::nullopt,
                                             QString::fromUtf8(c.ollamaURL));
        service.selectProvider(c.provider);
        if (c.modelProvider) {
            EnhancedAIModel model;
            model.id = QStringLiteral("llama3.2");
            model.provider = *c.modelProvider;
            service.selectModel(model);
        }
        // Updates that were queued for the event loop have to run before the page's texts are
        // read.
        QCoreApplication::processEvents();
        EXPECT_EQ(view.showsLocal(), c.local) << c.name;
        EXPECT_EQ(view.badgeText(), c.local ? QStringLiteral("Local Active") : QStringLiteral("Cloud Active"))
            << c.name;
        EXPECT_EQ(view.activeRow(), c.local ? QStringLiteral("local") : QStringLiteral("cloud")) << c.name;
        EXPECT_EQ(view.cloudRowLabel(), QString::fromUtf8(c.cloudLabel)) << c.name;
        EXPECT_EQ(view.heroSubtitle().contains(u"stay on this computer (Ollama)"), c.local) << c.name;
        // The other providers' keys are never used for what the chat's provider does not answer.
        EXPECT_EQ(view.heroSubtitle().contains(u"and to no other provider."), !c.local) << c.name;
    }
    registry.updateProviderConfiguration(AIProvider::openRouter, std::nullopt, std::nullopt);
    service.selectProvider(AIProvider::openRouter);
    QCoreApplication::processEvents();
    EXPECT_EQ(view.cloudRowDetail(),
              QStringLiteral("Encrypted in transit; kept as the provider's terms say"));
    EXPECT_EQ(view.heroSubtitle(),
              QStringLiteral("Chat requests, reviews and reflections go to OpenRouter, with "
                             "the files and memory they quote, and to no other provider."));
    // A provider reached over plain http is not called encrypted.
    registry.updateProviderConfiguration(AIProvider::openRouter, std::nullopt,
                                         QStringLiteral("http://127.0.0.1:9/api/v1"));
    // Only the address changed and the provider stayed selected, so the page has to follow
    // configuration changes as well as selections.
    QCoreApplication::processEvents();
    EXPECT_EQ(view.cloudRowDetail(),
              QStringLiteral("Not encrypted in transit (http); kept as the provider's terms say"));
}

TEST_F(PrivacyDashboardTest, TheHardwareIsWhatTheSystemToolsReport) {
    PrivacyDashboardView& view = page();
    const MachineHardware hardware = MachineHardware::read();
    // A machine without lscpu, or one whose report lacks this field, gives an empty string, and
    // the comparison is left out instead of failing.
    const QString cpu = field(run(QStringLiteral("lscpu"), {}), QStringLiteral("Model name"));
    if (!cpu.isEmpty()) {
        EXPECT_EQ(hardware.processor, cpu);
    }
    // With -b the tool prints plain bytes, which toLongLong() can parse; a figure with a unit
    // suffix would turn into 0.
    const QString memory =
        field(run(QStringLiteral("lsmem"), {QStringLiteral("-b"), QStringLiteral("--summary=only")}),
              QStringLiteral("Total online memory"));
    if (!memory.isEmpty()) {
        EXPECT_EQ(hardware.memoryBytes, memory.toLongLong());
    }
    EXPECT_EQ(view.processorText(), hardware.processor);
    // Shifting by 30 divides by 1024 three times and drops the remainder: 17179869184 bytes give
    // "16 GB Memory".
    EXPECT_EQ(view.memoryText(), QString::number(hardware.memoryBytes >> 30) + QStringLiteral(" GB Memory"));
}

TEST_F(PrivacyDashboardTest, HardwareFromAFolderThatHasNoneFallsBack) {
    QTemporaryDir root;
    // The folder is still empty here. The processor falls back to the fixed text, while the memory
    // size must still come out above zero without any file under this root.
    const MachineHardware bare = MachineHardware::read(root.path());
    EXPECT_EQ(bare.processor, MachineHardware::kUnknownProcessor);
    EXPECT_GT(bare.memoryBytes, 0);

    QDir().mkpath(root.filePath(QStringLiteral("proc")));
    QDir().mkpath(root.filePath(QStringLiteral("sys/devices/system/memory/memory0")));
    QDir().mkpath(root.filePath(QStringLiteral("sys/devices/system/memory/memory1")));
    const auto put = [&](const QString& path, const QByteArray& text) {
        QFile file(root.filePath(path));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    };
    // Two model names are listed and the first one counts. Its double space must survive, so the
    // value is not collapsed to single spaces.
    put(QStringLiteral("proc/cpuinfo"), "processor\t: 0\nmodel name\t: Test CPU  9\n\nmodel name\t: Other\n");
    // The block size is hexadecimal: 0x40000000 is 1073741824 bytes, or 1 << 30. Of the two blocks
    // only memory0 is online, so the total is one block. Counting both would give 2 << 30, and
    // reading the text as decimal would give 40000000.
    put(QStringLiteral("sys/devices/system/memory/block_size_bytes"), "40000000\n");
    put(QStringLiteral("sys/devices/system/memory/memory0/online"), "1\n");
    put(QStringLiteral("sys/devices/system/memory/memory1/online"), "0\n");
    const MachineHardware read = MachineHardware::read(root.path());
    EXPECT_EQ(read.processor, QStringLiteral("Test CPU  9"));
    EXPECT_EQ(read.memoryBytes, qint64(1) << 30);
}

TEST_F(PrivacyDashboardTest, TheBadgeSwitchIsStored) {
    PrivacyDashboardView& view = page();
    EXPECT_TRUE(view.badgeToggle().isChecked());
    view.badgeToggle().click();
    // The switch starts on, so one click has to store an explicit false; a missing value would not
    // equal it.
    EXPECT_EQ(fx.h.defaults.value(PrivacyDashboardView::kShowPrivacyBadgeKey), QJsonValue(false));
}

TEST_F(PrivacyDashboardTest, TheManifestIsSavedWhereTheDialogSaysAndCancelWritesNothing) {
    QTemporaryDir project;
    QTemporaryDir out;
    std::optional<QString> answer;
    QStringList proposed;
    // The view is built directly because the dialog is a constructor argument. The callback
    // records the proposed file name and returns answer by its current value, so the test can
    // cancel first and accept later.
    PrivacyDashboardView view(
        fx.viewModel(), fx.registry(), fx.h.defaults, fx.theme,
        [&](QWidget*, const QString& name) {
            proposed.append(name);
            return answer;
        },
        MachineHardware{});
    // Generating needs a project folder: the button is disabled until the view model has a working
    // directory.
    EXPECT_FALSE(view.generateButton().isEnabled());
    fx.viewModel().assignWorkingDirectory(project.path());
    ASSERT_TRUE(view.generateButton().isEnabled());

    QSignalSpy finished(&view, &PrivacyDashboardView::generationFinished);
    // answer is still empty, which plays a cancelled dialog. generationFinished is emitted even
    // so, and that gives the wait something to end on before the folder is checked.
    view.generateButton().click();
    ASSERT_TRUE(waitUntil([&] { return finished.size() == 1; }));
    EXPECT_EQ(proposed, QStringList{"PrivacyInfo.xcprivacy"});
    EXPECT_TRUE(QDir(out.path()).isEmpty());

    answer = out.filePath(QStringLiteral("PrivacyInfo.xcprivacy"));
    view.generateButton().click();
    // The spy keeps counting across both runs, so the second one is done when the count reaches 2.
    ASSERT_TRUE(waitUntil([&] { return finished.size() == 2; }));
    QFile saved(*answer);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QJsonDocument json = QJsonDocument::fromJson(saved.readAll());
    EXPECT_EQ(json.object().value(u"version").toString(), QStringLiteral("1.0.0"));
    EXPECT_TRUE(json.object().value(u"third_party_sd_ks").isArray());
}

} // namespace
} // namespace tolva
