# The web build's programs, included by the top CMakeLists.txt after the layers they share with
# the native build (cmake/web.cmake has their libraries).
#
# intro-capture.js: intro-capture's own program under node; src/hosts/node stands in for the
# video host and the PNG writer (videos and PNG dumps are refused).
intro_host(intro_host_node node intro_host_capture)
add_executable(intro-capture src/hosts/capture/main.cpp)
target_link_libraries(intro-capture PRIVATE intro_host_node)
# Node's own file system and environment, as the native program has them; one file.
target_link_options(intro-capture PRIVATE -sNODERAWFS=1 -sENVIRONMENT=node -sEXIT_RUNTIME=1
  -sSINGLE_FILE=1 --pre-js ${CMAKE_SOURCE_DIR}/src/hosts/node/environment.js)
set_property(TARGET intro-capture APPEND PROPERTY LINK_DEPENDS
  ${CMAKE_SOURCE_DIR}/src/hosts/node/environment.js)
set_target_properties(intro-capture PROPERTIES SUFFIX .js)

# intro_web_site: the page in build-web/site/, static files only.
set(INTRO_WEB_SITE ${CMAKE_BINARY_DIR}/site)
include(${CMAKE_SOURCE_DIR}/src/hosts/web/web.cmake)
