# The web build (emscripten): the show and the hosts that run in a browser or under node.
#
# There is no SDL2, libxmp, libchafa, libpng or FFmpeg for WebAssembly, so this build has:
#   - the show's folders as they are, with the module player's calls answered by the web's own
#     player (src/music/web), which mixes nothing: it tells the host when the show starts and
#     stops the module (platform/module_music.h), and the page plays the music rendered ahead
#     of time from that moment;
#   - what the hosts share (src/hosts/common) without the PNG writer (and what needs SDL);
#   - intro-capture.js: the capture host under node, on the real file system;
#   - intro_web_site: the page in site/, static files only.
#
# Included from the top CMakeLists.txt in place of everything that follows it there.

set(INTRO_WEB_COMPILE -fexceptions)
add_compile_options(${INTRO_WEB_COMPILE})
add_link_options(-fexceptions -sALLOW_MEMORY_GROWTH=1)

# The module player's interface is libxmp's own header (libxmp-dev); the web player implements
# the part of it that the sound system calls.  Under emscripten that header includes
# <emscripten.h> inside its extern "C", so it is reached through a header that includes
# <emscripten.h> first.
find_file(INTRO_XMP_HEADER xmp.h PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT INTRO_XMP_HEADER)
  message(FATAL_ERROR "The web build needs libxmp's header, xmp.h (Debian's libxmp-dev)")
endif()
set(INTRO_WEB_INCLUDE ${CMAKE_BINARY_DIR}/web-include)
file(WRITE ${INTRO_WEB_INCLUDE}/xmp.h.new
  "// The module player's interface, for the web build's own player.\n"
  "#pragma once\n#include <emscripten.h>\n#include \"${INTRO_XMP_HEADER}\"\n")
file(COPY_FILE ${INTRO_WEB_INCLUDE}/xmp.h.new ${INTRO_WEB_INCLUDE}/xmp.h ONLY_IF_DIFFERENT)

add_library(intro_platform INTERFACE)
target_include_directories(intro_platform INTERFACE src)

# The show, as in every build, and the web's module player in place of libxmp.
file(GLOB SHOW_SOURCES CONFIGURE_DEPENDS
  src/driver/*.cpp src/display/*.cpp src/scenes/*.cpp src/endscreen/*.cpp src/music/*.cpp)
file(GLOB WEB_PLAYER_SOURCES CONFIGURE_DEPENDS src/music/web/*.cpp)
add_library(intro_show STATIC ${SHOW_SOURCES} ${WEB_PLAYER_SOURCES})
target_link_libraries(intro_show PUBLIC intro_platform)
target_include_directories(intro_show PRIVATE ${INTRO_WEB_INCLUDE})

# What the hosts share, but for the files that need a library this build has not: a file goes
# when it or its own header includes SDL, libpng, libchafa or FFmpeg (the PNG writer, the
# window's sound).
file(GLOB HOSTS_COMMON_SOURCES CONFIGURE_DEPENDS src/hosts/common/*.cpp)
foreach(source ${HOSTS_COMMON_SOURCES})
  string(REGEX REPLACE "\\.cpp$" ".h" header ${source})
  foreach(file ${source} ${header})
    if(EXISTS ${file})
      file(STRINGS ${file} native_only REGEX "^[ \t]*#[ \t]*include[ \t]*<(SDL|png\\.h|chafa|libav|libsw)")
      if(native_only)
        list(REMOVE_ITEM HOSTS_COMMON_SOURCES ${source})
      endif()
    endif()
  endforeach()
endforeach()
add_library(intro_hosts_common STATIC ${HOSTS_COMMON_SOURCES})
target_link_libraries(intro_hosts_common PUBLIC intro_show)

function(intro_host name folder)
  file(GLOB sources CONFIGURE_DEPENDS src/hosts/${folder}/*.cpp)
  list(FILTER sources EXCLUDE REGEX ".*/main\\.cpp$")
  add_library(${name} STATIC ${sources})
  target_link_libraries(${name} PUBLIC intro_hosts_common ${ARGN})
endfunction()

# intro-capture.js: the virtual-clock host under node.  Its main is intro-capture's own, run
# by src/hosts/node/main.cpp, which refuses first what this build cannot write (pictures as
# PNG, the music as WAV); src/hosts/node stands in for the video host and the PNG writer.
intro_host(intro_host_capture capture)
intro_host(intro_host_node node intro_host_capture)
add_executable(intro-capture src/hosts/node/main.cpp src/hosts/capture/main.cpp)
set_source_files_properties(src/hosts/capture/main.cpp PROPERTIES
  COMPILE_DEFINITIONS main=CaptureMain)
target_link_libraries(intro-capture PRIVATE intro_host_node)
# Node's own file system and environment, as the native program has them; one file.
target_link_options(intro-capture PRIVATE -sNODERAWFS=1 -sENVIRONMENT=node -sEXIT_RUNTIME=1
  -sSINGLE_FILE=1 --pre-js ${CMAKE_SOURCE_DIR}/src/hosts/node/environment.js)
set_property(TARGET intro-capture APPEND PROPERTY LINK_DEPENDS
  ${CMAKE_SOURCE_DIR}/src/hosts/node/environment.js)
set_target_properties(intro-capture PROPERTIES SUFFIX .js)

# The page: build-web/site/, static files only.
set(INTRO_WEB_SITE ${CMAKE_BINARY_DIR}/site)
if(EXISTS ${CMAKE_SOURCE_DIR}/src/hosts/web/web.cmake)
  include(${CMAKE_SOURCE_DIR}/src/hosts/web/web.cmake)
else()
  # Until the page host is there: a page that says so, and the data files.
  add_custom_target(intro_web_site ALL
    COMMAND ${CMAKE_COMMAND} -E make_directory ${INTRO_WEB_SITE}
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/cmake/placeholder.html
      ${INTRO_WEB_SITE}/index.html
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/data/LOGO.GFX
      ${CMAKE_SOURCE_DIR}/data/intro.pal ${CMAKE_SOURCE_DIR}/data/music.dat ${INTRO_WEB_SITE}
    VERBATIM)
endif()
