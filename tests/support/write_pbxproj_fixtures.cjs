#!/usr/bin/env node
// Writes the Xcode project fixtures of tests/fixtures/devservices/xcode once, with
// the pbxproj library pinned in tests/peers, and records the native targets the
// library reads back from each written file (targets.json beside it), which the
// inspector's own scan must equal. Run from anywhere:
//   node tests/support/write_pbxproj_fixtures.cjs
'use strict';

const fs = require('fs');
const path = require('path');

const root = path.resolve(__dirname, '..');
const xcode = require(path.join(root, 'peers', 'node_modules', 'xcode'));
const out = path.join(root, 'fixtures', 'devservices', 'xcode');

// The smallest project the library will add targets to: a root object, its main
// group and configuration list, and empty sections for what targets bring.
const seed = `// !$*UTF8*$!
{
	archiveVersion = 1;
	classes = {
	};
	objectVersion = 46;
	objects = {

/* Begin PBXBuildFile section */
/* End PBXBuildFile section */

/* Begin PBXContainerItemProxy section */
/* End PBXContainerItemProxy section */

/* Begin PBXCopyFilesBuildPhase section */
/* End PBXCopyFilesBuildPhase section */

/* Begin PBXFileReference section */
/* End PBXFileReference section */

/* Begin PBXGroup section */
		A10000000000000000000001 = {
			isa = PBXGroup;
			children = (
			);
			sourceTree = "<group>";
		};
/* End PBXGroup section */

/* Begin PBXNativeTarget section */
/* End PBXNativeTarget section */

/* Begin PBXProject section */
		A10000000000000000000002 /* Project object */ = {
			isa = PBXProject;
			buildConfigurationList = A10000000000000000000003 /* Build configuration list for PBXProject "Fixture" */;
			compatibilityVersion = "Xcode 3.2";
			mainGroup = A10000000000000000000001;
			projectDirPath = "";
			projectRoot = "";
			targets = (
			);
		};
/* End PBXProject section */

/* Begin PBXTargetDependency section */
/* End PBXTargetDependency section */

/* Begin XCBuildConfiguration section */
		A10000000000000000000004 /* Debug */ = {
			isa = XCBuildConfiguration;
			buildSettings = {
			};
			name = Debug;
		};
/* End XCBuildConfiguration section */

/* Begin XCConfigurationList section */
		A10000000000000000000003 /* Build configuration list for PBXProject "Fixture" */ = {
			isa = XCConfigurationList;
			buildConfigurations = (
				A10000000000000000000004 /* Debug */,
			);
			defaultConfigurationIsVisible = 0;
			defaultConfigurationName = Debug;
		};
/* End XCConfigurationList section */
	};
	rootObject = A10000000000000000000002 /* Project object */;
}
`;

// Every target type the library knows, names with spaces, dots and dashes among
// them (the library writes every name in quotes).
const projects = {
  'AllTypes.xcodeproj': [
    ['App', 'application'],
    ['Share Extension', 'app_extension'],
    ['Resources', 'bundle'],
    ['tool-cli', 'command_line_tool'],
    ['Dyn Lib', 'dynamic_library'],
    ['Core.Kit', 'framework'],
    ['Static Helpers', 'static_library'],
    ['App Tests', 'unit_test_bundle'],
    ['Watch', 'watch_app'],
    ['Watch 2', 'watch2_app'],
    ['Watch Ext', 'watch_extension'],
    ['Watch 2 Ext', 'watch2_extension'],
  ],
  'Single.xcodeproj': [['Only App', 'application']],
};

function unquote(value) {
  return typeof value === 'string' && value.startsWith('"') && value.endsWith('"') ? value.slice(1, -1) : value;
}

for (const [bundle, targets] of Object.entries(projects)) {
  const folder = path.join(out, bundle);
  fs.mkdirSync(folder, { recursive: true });
  const file = path.join(folder, 'project.pbxproj');
  fs.writeFileSync(file, seed);
  const project = xcode.project(file);
  project.parseSync();
  for (const [name, type] of targets) {
    project.addTarget(name, type, name.replace(/ /g, ''), 'com.example.' + name.replace(/[^A-Za-z0-9]/g, ''));
  }
  fs.writeFileSync(file, project.writeSync());

  const readBack = xcode.project(file);
  readBack.parseSync();
  const section = readBack.pbxNativeTargetSection();
  const found = Object.keys(section)
    .filter((key) => !key.endsWith('_comment'))
    .map((key) => ({ name: unquote(section[key].name), productType: unquote(section[key].productType) }));
  fs.writeFileSync(path.join(folder, 'targets.json'), JSON.stringify(found, null, 2) + '\n');
}
