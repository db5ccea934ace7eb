# The page: web/ bundled by esbuild into exactly the five files of the asset
# table under <build>/page (WEB_OUT), rebuilt whenever a source or a catalog
# changes, and made before the asset table is embedded.
find_program(ESBUILD esbuild REQUIRED)

# The asset table's file names, fixed for good: the suffixes look like content
# hashes but never change. Written here alone; the page's HTML, its script and
# the tests are given them.
set(PAGE_HTML index.html)
set(PAGE_SCRIPT assets/index-BaLjXwEo.js)
set(PAGE_STYLES assets/index-CxUe79pJ.css)
set(PAGE_UPDATE_SCRIPT assets/update-BWcD58Vx.js)
set(PAGE_MARK assets/korvanel-mark-kkr9UuYE.png)
set(PAGE_ASSET_NAMES PAGE_HTML PAGE_SCRIPT PAGE_STYLES PAGE_UPDATE_SCRIPT PAGE_MARK)

set(WEB_DIR ${CMAKE_SOURCE_DIR}/web)
set(WEB_OUT ${CMAKE_BINARY_DIR}/page)
file(GLOB_RECURSE WEB_SOURCES CONFIGURE_DEPENDS ${WEB_DIR}/src/*.js ${WEB_DIR}/src/*.css)
set(WEB_OUTPUTS)
foreach(asset ${PAGE_ASSET_NAMES})
  list(APPEND WEB_OUTPUTS ${WEB_OUT}/${${asset}})
endforeach()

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
# The update module, imported by the page's script from beside it.
get_filename_component(update_module ${PAGE_UPDATE_SCRIPT} NAME)
list(APPEND WEB_DEFINES "--define:KORVANEL_UPDATE_MODULE=\"./${update_module}\"")
set(WEB_ESBUILD ${ESBUILD} --bundle --format=esm --target=es2022,chrome109,safari16 --minify --log-level=warning
    ${WEB_DEFINES})

# index.html names the other assets as @PAGE_SCRIPT@ and so on.
set(WEB_HTML_ARGS)
foreach(asset ${PAGE_ASSET_NAMES})
  list(APPEND WEB_HTML_ARGS -D${asset}=${${asset}})
endforeach()

add_custom_command(
  OUTPUT ${WEB_OUTPUTS}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${WEB_OUT}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${WEB_OUT}/assets
  COMMAND ${CMAKE_COMMAND} -DIN=${WEB_DIR}/index.html -DOUT=${WEB_OUT}/${PAGE_HTML} ${WEB_HTML_ARGS}
          -P ${CMAKE_SOURCE_DIR}/cmake/page_html.cmake
  # The catalogs go in as JSON text (src/i18n/catalogs.js parses them).
  COMMAND ${WEB_ESBUILD} --loader:.json=text ${WEB_DIR}/src/main.js --outfile=${WEB_OUT}/${PAGE_SCRIPT}
  COMMAND ${WEB_ESBUILD} ${WEB_DIR}/src/update.js --outfile=${WEB_OUT}/${PAGE_UPDATE_SCRIPT}
  COMMAND ${WEB_ESBUILD} ${WEB_DIR}/src/styles/index.css --outfile=${WEB_OUT}/${PAGE_STYLES}
  COMMAND korvanel-mark png 128 ${WEB_OUT}/${PAGE_MARK}
  DEPENDS ${WEB_SOURCES} ${WEB_DIR}/index.html ${CMAKE_SOURCE_DIR}/cmake/page_html.cmake korvanel-mark
          ${CATALOG_FILES}
  COMMENT "Building the page"
  VERBATIM)
add_custom_target(web_page DEPENDS ${WEB_OUTPUTS})
