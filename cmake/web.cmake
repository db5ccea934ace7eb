# The page: web/ bundled by esbuild into exactly the five files of the asset
# table under web/dist, rebuilt whenever a source or a catalog changes, and
# made before the asset table is embedded.
find_program(ESBUILD esbuild REQUIRED)

set(WEB_DIR ${CMAKE_SOURCE_DIR}/web)
set(WEB_DIST ${WEB_DIR}/dist)
file(GLOB_RECURSE WEB_SOURCES CONFIGURE_DEPENDS ${WEB_DIR}/src/*.js ${WEB_DIR}/src/*.css)
set(WEB_OUTPUTS
  ${WEB_DIST}/index.html
  ${WEB_DIST}/assets/index-BaLjXwEo.js
  ${WEB_DIST}/assets/index-CxUe79pJ.css
  ${WEB_DIST}/assets/update-BWcD58Vx.js
  ${WEB_DIST}/assets/korvanel-mark-kkr9UuYE.png)

# Build settings of the page: the extension's listings in the two browser
# stores, opened by the buttons of the browser-extension tab. The defaults
# search each store for the extension; a release sets the listing addresses.
set(KORVANEL_EXTENSION_CHROME_URL "https://chromewebstore.google.com/search/Korvanel%20Fetcher"
    CACHE STRING "Listing of the browser extension in the Chrome Web Store")
set(KORVANEL_EXTENSION_EDGE_URL "https://microsoftedge.microsoft.com/addons/search/Korvanel%20Fetcher"
    CACHE STRING "Listing of the browser extension in the Microsoft Edge Add-ons store")
set(WEB_DEFINES)
foreach(setting KORVANEL_EXTENSION_CHROME_URL KORVANEL_EXTENSION_EDGE_URL)
  # Written into the script as a string literal: an https address without
  # quotes, backslashes or white space.
  if(NOT ${setting} MATCHES "^https://[^\"\\ \t\r\n]+$")
    message(FATAL_ERROR "${setting} must be an https address, not '${${setting}}'")
  endif()
  list(APPEND WEB_DEFINES "--define:${setting}=\"${${setting}}\"")
endforeach()
# The update site's host, which the update texts name: the updater's own
# setting (cmake/update_settings.cmake), a plain host name.
list(APPEND WEB_DEFINES "--define:KORVANEL_UPDATE_HOST=\"${KORVANEL_UPDATE_HOST}\"")
set(WEB_ESBUILD ${ESBUILD} --bundle --format=esm --target=es2022,chrome109,safari16 --minify --log-level=warning
    ${WEB_DEFINES})

add_custom_command(
  OUTPUT ${WEB_OUTPUTS}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${WEB_DIST}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${WEB_DIST}/assets
  COMMAND ${CMAKE_COMMAND} -E copy ${WEB_DIR}/index.html ${WEB_DIST}/index.html
  COMMAND ${WEB_ESBUILD} ${WEB_DIR}/src/main.js --outfile=${WEB_DIST}/assets/index-BaLjXwEo.js
  COMMAND ${WEB_ESBUILD} ${WEB_DIR}/src/update.js --outfile=${WEB_DIST}/assets/update-BWcD58Vx.js
  COMMAND ${WEB_ESBUILD} ${WEB_DIR}/src/styles/index.css --outfile=${WEB_DIST}/assets/index-CxUe79pJ.css
  COMMAND korvanel-mark png 128 ${WEB_DIST}/assets/korvanel-mark-kkr9UuYE.png
  DEPENDS ${WEB_SOURCES} ${WEB_DIR}/index.html korvanel-mark ${CATALOG_FILES}
  COMMENT "Building the page"
  VERBATIM)
add_custom_target(web_page DEPENDS ${WEB_OUTPUTS})

# The embedded asset table is made from web/dist: it waits for the page.
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/gen/assets.cpp APPEND DEPENDS ${WEB_OUTPUTS})
