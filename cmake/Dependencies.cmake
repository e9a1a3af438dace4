# Svg is linked by nothing: its plugins draw the bundled SVG icons, and asking
# for it here makes a machine without them fail at once rather than draw blanks.
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets Network WebSockets DBus Svg Concurrent Test)
find_package(QCoro6 0.8 REQUIRED COMPONENTS Core DBus)
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
# The desktop layer's window list and screen capture speak X11 directly.
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb xcb-ewmh)
# Qt's own font library, loaded early by the start-up (ui/kit).
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
find_package(SQLite3 REQUIRED)
# Read-aloud plays and decodes audio; dictation records and recognises English.
find_package(Qt6 6.4 REQUIRED COMPONENTS Multimedia)
pkg_check_modules(POCKETSPHINX REQUIRED pocketsphinx)
pkg_get_variable(POCKETSPHINX_MODEL_DIR pocketsphinx modeldir)
# Text recognition of screen frames and images.
pkg_check_modules(TESSERACT REQUIRED IMPORTED_TARGET tesseract)
# PDF text, QR codes and ICU's regular expressions for the periphery tools.
pkg_check_modules(POPPLER_QT6 REQUIRED IMPORTED_TARGET poppler-qt6)
pkg_check_modules(QRENCODE REQUIRED IMPORTED_TARGET libqrencode)
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)
# extract_archive reads zip and tar archives in-process.
pkg_check_modules(LIBARCHIVE REQUIRED IMPORTED_TARGET libarchive)
# The calendar, reminders and contacts tools reach evolution-data-server.
pkg_check_modules(EDS REQUIRED IMPORTED_TARGET libecal-2.0 libebook-1.2)

if(TOLVA_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()

# Qt Test defines per-target source and build folders, which would give every test
# target its own precompiled header. Tolva's tests find their data through
# support/fixtures.h instead.
set_target_properties(Qt6::Test PROPERTIES INTERFACE_COMPILE_DEFINITIONS "QT_TESTLIB_LIB")
