# The page: build-web/site/, static files only (included by cmake/web.cmake).
#
#   index.html, page.css, page.js  the page around the show (index.html names the page's files
#                                  with a query from their content: stamp_site.cmake)
#   data_files.js                  the data files' names, made from the show's one list of them
#                                  (cmake/data_files.cmake), imported by page.js
#   qx-intro-32.png                its icon
#   intro.js, intro.wasm           the show on the page host, with its sound output (audio.js)
#   audio-worklet.js               the sound output's player on the browser's audio thread
#                                  (intro.js names it with a query from its content too)
#   the show's data files          fetched into its working directory (INTRO_DATA_FILES)
intro_host(intro_host_web web intro_terminal_text)
add_executable(intro-page src/hosts/web/main.cpp)
target_link_libraries(intro-page PRIVATE intro_host_web)
target_link_options(intro-page PRIVATE -sASYNCIFY=1 -sINVOKE_RUN=0 -sENVIRONMENT=web
  -sEXPORTED_RUNTIME_METHODS=callMain,FS,UTF8ToString
  "-sEXPORTED_FUNCTIONS=_main,_intro_key,_intro_break,_intro_frame,_intro_picture_width,_intro_picture_height,_intro_scale_to,_intro_mix,_intro_now"
  --pre-js ${CMAKE_SOURCE_DIR}/src/hosts/web/audio.js)
set_property(TARGET intro-page APPEND PROPERTY LINK_DEPENDS
  ${CMAKE_SOURCE_DIR}/src/hosts/web/audio.js)
set_target_properties(intro-page PROPERTIES OUTPUT_NAME intro SUFFIX .js
  RUNTIME_OUTPUT_DIRECTORY ${INTRO_WEB_SITE})

set(INTRO_WEB_PAGE_FILES
  ${CMAKE_SOURCE_DIR}/src/hosts/web/index.html
  ${CMAKE_SOURCE_DIR}/src/hosts/web/page.css
  ${CMAKE_SOURCE_DIR}/src/hosts/web/page.js
  ${CMAKE_SOURCE_DIR}/packaging/icons/qx-intro-32.png
  ${CMAKE_SOURCE_DIR}/src/hosts/web/audio-worklet.js
  ${INTRO_DATA_PATHS})
set(INTRO_WEB_DATA_NAMES ${CMAKE_CURRENT_BINARY_DIR}/data_files.js)
intro_write_data_files_js(${INTRO_WEB_DATA_NAMES})
add_custom_target(intro_web_site ALL
  COMMAND ${CMAKE_COMMAND} -E make_directory ${INTRO_WEB_SITE}
  COMMAND ${CMAKE_COMMAND} -E copy ${INTRO_WEB_PAGE_FILES} ${INTRO_WEB_DATA_NAMES} ${INTRO_WEB_SITE}
  COMMAND ${CMAKE_COMMAND} -DSITE=${INTRO_WEB_SITE} -P ${CMAKE_SOURCE_DIR}/src/hosts/web/stamp_site.cmake
  DEPENDS intro-page ${INTRO_WEB_PAGE_FILES} ${INTRO_WEB_DATA_NAMES}
  VERBATIM)
