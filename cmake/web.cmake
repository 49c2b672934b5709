# The web build's libraries (emscripten), included by the top CMakeLists.txt in place of the
# native ones.  WebAssembly has no SDL2, libchafa, libpng or FFmpeg, so this build has the
# show's folders as they are, over libxmp compiled from Debian's source package with emcc
# (cmake/web-libxmp.sh, kept in build-web/libxmp), what the hosts share but for the PNG writer
# and the real-time hosts' part, the capture host, and the programs of
# cmake/web_programs.cmake.

set(INTRO_WEB_COMPILE -fexceptions)
add_compile_options(${INTRO_WEB_COMPILE})
add_link_options(-fexceptions -sALLOW_MEMORY_GROWTH=1)

# libxmp for WebAssembly: built once into build-web/libxmp, again only when its recipe changes.
set(INTRO_WEB_XMP ${CMAKE_BINARY_DIR}/libxmp)
execute_process(COMMAND ${CMAKE_SOURCE_DIR}/cmake/web-libxmp.sh ${INTRO_WEB_XMP}
  RESULT_VARIABLE xmp_result)
if(NOT xmp_result EQUAL 0)
  message(FATAL_ERROR "The web build needs libxmp for WebAssembly; cmake/web-libxmp.sh failed")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/cmake/web-libxmp.sh)
add_library(intro_xmp STATIC IMPORTED)
set_target_properties(intro_xmp PROPERTIES IMPORTED_LOCATION ${INTRO_WEB_XMP}/lib/libxmp.a
  INTERFACE_INCLUDE_DIRECTORIES ${INTRO_WEB_XMP}/include)

set(INTRO_SHOW_LIBRARIES intro_xmp)
set(INTRO_HOSTS_LEFT_OUT ${CMAKE_SOURCE_DIR}/src/hosts/common/png_writer.cpp)
