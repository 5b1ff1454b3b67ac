# The page (web/): TypeScript and Preact, built by Vite with the machine's own Node.js and npm.
#
# Defines
#   brindle_page         custom target that builds the page into BRINDLE_DIST_DIR (part of ALL);
#   BRINDLE_DIST_DIR     the built page: index.html and assets/ (one folder per build folder, so several
#                        build folders can exist at once);
#   BRINDLE_PAGE_STAMP   a file touched after each successful page build, for custom commands that use the
#                        built files to depend on.
#
# `npm ci` runs only when package-lock.json changed (through a stamp here, and a checksum beside
# web/node_modules, which every build folder shares); after the first install it works offline from the
# npm cache. The build runs again when a file of the page changed.

find_program(BRINDLE_NPM npm)
if(NOT BRINDLE_NPM)
  message(FATAL_ERROR "Brindle's page needs Node.js (20.19 or later) and npm on the PATH.")
endif()

set(BRINDLE_WEB_DIR ${CMAKE_CURRENT_LIST_DIR}/../web)
cmake_path(NORMAL_PATH BRINDLE_WEB_DIR)
set(BRINDLE_DIST_DIR ${CMAKE_BINARY_DIR}/dist)
set(BRINDLE_DIST_DIR ${BRINDLE_DIST_DIR} CACHE INTERNAL "The built page")
set(BRINDLE_PAGE_STAMP ${CMAKE_BINARY_DIR}/page/page-built.stamp)
set(BRINDLE_PAGE_STAMP ${BRINDLE_PAGE_STAMP} CACHE INTERNAL "Touched after each page build")

file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/page)
set(brindle_npm_ci_stamp ${CMAKE_BINARY_DIR}/page/npm-ci.stamp)
add_custom_command(
  OUTPUT ${brindle_npm_ci_stamp}
  COMMAND ${BRINDLE_WEB_DIR}/scripts/ensure-deps.sh
  COMMAND ${CMAKE_COMMAND} -E touch ${brindle_npm_ci_stamp}
  DEPENDS ${BRINDLE_WEB_DIR}/package.json ${BRINDLE_WEB_DIR}/package-lock.json
  COMMENT "Installing the page's npm packages"
  VERBATIM)

# Everything the build reads besides node_modules; the tests under web/test do not change the page.
file(GLOB_RECURSE brindle_page_sources CONFIGURE_DEPENDS
  ${BRINDLE_WEB_DIR}/src/* ${BRINDLE_WEB_DIR}/scripts/*)
list(APPEND brindle_page_sources
  ${BRINDLE_WEB_DIR}/index.html
  ${BRINDLE_WEB_DIR}/vite.config.ts
  ${BRINDLE_WEB_DIR}/tsconfig.json
  ${BRINDLE_WEB_DIR}/tsconfig.app.json
  ${BRINDLE_WEB_DIR}/package.json
  ${BRINDLE_WEB_DIR}/.npmrc)

add_custom_command(
  OUTPUT ${BRINDLE_PAGE_STAMP}
  COMMAND ${BRINDLE_WEB_DIR}/scripts/build-page.sh ${BRINDLE_DIST_DIR}
  COMMAND ${CMAKE_COMMAND} -E touch ${BRINDLE_PAGE_STAMP}
  DEPENDS ${brindle_npm_ci_stamp} ${brindle_page_sources}
  COMMENT "Building the page into ${BRINDLE_DIST_DIR}"
  VERBATIM)

add_custom_target(brindle_page ALL DEPENDS ${BRINDLE_PAGE_STAMP})
