/*
 * Gives build toolbar tests their surroundings: the services a toolbar needs, helpers that lay out
 * projects on disk, and a toolbar connected to all of them. The desktop's part is replaced by two
 * members: revealed collects the paths the bar asks to show, and chosenFolder is what its folder
 * dialog answers. A test typically makes the bar, sets the chat's working directory and waits with
 * settled().
 */
#pragma once

// A build toolbar over a chat view model of its own home and a build service on
// its clock; projects are laid out under the home's work/ folder.

#include "devservices/build_service.h"
#include "engine/chat_view_model_harness.h"
#include "support/event_wait.h"
#include "ui/kit/theme_manager.h"
#include "ui/shell/build_toolbar.h"
#include "ui/shell/event_bus.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace tolva::test {

// `xcrun simctl list devices --json` of one booted iPad and one shut-down iPhone.
inline const QByteArray kBuildDestinations = R"({"devices":{
 "com.apple.CoreSimulator.SimRuntime.iOS-17-2":[
  {"udid":"U1","name":"iPhone 15","state":"Shutdown","isAvailable":true},
  {"udid":"U2","name":"iPad Air","state":"Booted","isAvailable":true}]}})";

class BuildToolbarFixture {
protected:
    // The callbacks capture the fixture, so the view must not outlive it. chosenFolder is read
    // when the dialog is asked for, so a test can change it after the bar exists; while it is
    // empty the dialog counts as cancelled.
    std::unique_ptr<BuildToolbarView> toolbar() {
        auto view = std::make_unique<BuildToolbarView>(BuildToolbarDependencies{
            .theme = theme,
            .viewModel = viewModel,
            .projectStore = viewModel.projectStore(),
            .buildService = build,
            .eventBus = bus,
            .clock = harness.clock,
            .reveal = [this](const QString& path) { revealed.append(path); },
            .chooseFolder = [this](QWidget*) { return chosenFolder; },
        });
        view->resize(900, 36);
        view->show();
        return view;
    }

    // Returns the folder that holds the manifest, not the manifest's own path.
    QString package(const QString& name) {
        return QFileInfo(harness.home.write(QStringLiteral("work/") + name + QStringLiteral("/Package.swift"),
                                            "// swift-tools-version:5.9\n"))
            .absolutePath();
    }

    // Without a scheme the schemes folder still exists but is empty, which leaves a project that
    // has nothing to build yet.
    QString xcodeProject(const QString& name, bool withScheme) {
        const QString root = harness.home.file(QStringLiteral("work/") + name);
        const QString schemes = root + QStringLiteral("/App.xcodeproj/xcshareddata/xcschemes");
        EXPECT_TRUE(QDir().mkpath(schemes));
        if (withScheme) {
            harness.home.write(QStringLiteral("work/") + name +
                                   QStringLiteral("/App.xcodeproj/xcshareddata/xcschemes/App.xcscheme"),
                               "<Scheme/>");
        }
        return root;
    }

    // A service that has not begun is settled too, so this is meant for after a build was started.
    bool settled() {
        return waitUntil([&] { return !BuildToolbarView::isActive(build.phase()); });
    }

    // The order counts: the theme and the build service are made from the harness's defaults and
    // clock.
    ViewModelHarness harness;
    ChatViewModel& viewModel = harness.start();
    ThemeManager theme{harness.defaults};
    EventBus bus;
    BuildService build{harness.defaults, harness.clock};
    QStringList revealed;
    std::optional<QString> chosenFolder;
};

} // namespace tolva::test
