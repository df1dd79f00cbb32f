# The editor's window: the GTK shell (src/gtk/, the core's top layer) and the
# page, built by Vite from web/ and compressed into the executable. Only these
# targets link GTK and WebKitGTK; the layers below never do.
pkg_check_modules(GTK REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1)
find_program(NPM npm REQUIRED)

set(VELLOMA_WEB ${CMAKE_SOURCE_DIR}/web)
set(VELLOMA_PAGE ${CMAKE_BINARY_DIR}/page)
file(GLOB_RECURSE VELLOMA_WEB_SOURCES CONFIGURE_DEPENDS ${VELLOMA_WEB}/src/* ${VELLOMA_WEB}/public/*)

# npm keeps its own record of an install in node_modules/.package-lock.json.
add_custom_command(
  OUTPUT ${VELLOMA_WEB}/node_modules/.package-lock.json
  COMMAND ${NPM} ci --no-audit --no-fund --loglevel=error
  WORKING_DIRECTORY ${VELLOMA_WEB}
  DEPENDS ${VELLOMA_WEB}/package.json ${VELLOMA_WEB}/package-lock.json
  COMMENT "Installing the page's packages")
# A test build adds the test page beside the page, leaving the page's own
# files as a release build has them.
set(VELLOMA_PAGE_BUILD ${NPM} run --silent build -- --outDir ${VELLOMA_PAGE} --emptyOutDir --logLevel warn)
if(VELLOMA_AUTOMATION_PAGE)
  list(APPEND VELLOMA_PAGE_BUILD COMMAND ${NPM} run --silent build:automation -- --outDir ${VELLOMA_PAGE} --logLevel warn)
endif()
add_custom_command(
  OUTPUT ${VELLOMA_PAGE}/index.html
  COMMAND ${VELLOMA_PAGE_BUILD}
  WORKING_DIRECTORY ${VELLOMA_WEB}
  DEPENDS ${VELLOMA_WEB_SOURCES} ${VELLOMA_WEB}/index.html ${VELLOMA_WEB}/automation.html ${VELLOMA_WEB}/vite.config.ts
          ${VELLOMA_WEB}/tsconfig.json ${VELLOMA_WEB}/package.json ${VELLOMA_WEB}/node_modules/.package-lock.json
  COMMENT "Building the page")

add_executable(embed-page tools/embed_page.cpp)
target_link_libraries(embed-page PRIVATE velloma_commands)
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/page_files.cpp
  COMMAND embed-page ${CMAKE_BINARY_DIR}/page_files.cpp ${VELLOMA_PAGE}
  DEPENDS embed-page ${VELLOMA_PAGE}/index.html
  COMMENT "Embedding the page")

velloma_layer(gtk velloma_commands)
target_link_libraries(velloma_gtk PUBLIC PkgConfig::GTK)
add_executable(velloma src/gtk/main.cpp ${CMAKE_BINARY_DIR}/page_files.cpp)
target_compile_options(velloma PRIVATE -Wall -Wextra)
target_link_libraries(velloma PRIVATE velloma_gtk)

# The reference window of the start-up benchmark.
add_executable(bare-window tools/bare_window.cpp)
target_link_libraries(bare-window PRIVATE PkgConfig::GTK)

include(GNUInstallDirs)
install(TARGETS velloma RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The layout's font configuration, where the installed program looks for it.
install(FILES fonts/fonts.conf DESTINATION ${CMAKE_INSTALL_DATADIR}/velloma)
install(FILES icons/org.velloma.reredi.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES icons/org.velloma.reredi.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES icons/icon.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME org.velloma.reredi.svg)
foreach(size 16 32 48 64 128 256 512)
  install(FILES icons/hicolor/${size}x${size}/org.velloma.reredi.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
