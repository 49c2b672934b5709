# The show's data files, from the one list of their names (src/platform/data_file_names.h):
#   INTRO_DATA_FILES  their names, in the show's order (LOGO.GFX;intro.pal;music.dat)
#   INTRO_DATA_PATHS  the files themselves, in data/
# and intro_write_data_files_js(path), which writes the names as a JavaScript module for a page:
#   export const dataFiles = ['LOGO.GFX', 'intro.pal', 'music.dat'];
set(INTRO_DATA_FILE_NAMES_HEADER ${CMAKE_SOURCE_DIR}/src/platform/data_file_names.h)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${INTRO_DATA_FILE_NAMES_HEADER})
file(STRINGS ${INTRO_DATA_FILE_NAMES_HEADER} intro_data_lines
  REGEX "^inline constexpr char [A-Za-z]+FileName\\[\\] = \"[^\"]+\";$")
set(INTRO_DATA_FILES)
foreach(line ${intro_data_lines})
  string(REGEX REPLACE "^.*= \"([^\"]+)\";$" "\\1" name "${line}")
  list(APPEND INTRO_DATA_FILES ${name})
endforeach()
list(LENGTH INTRO_DATA_FILES intro_data_count)
if(NOT intro_data_count EQUAL 3)
  message(FATAL_ERROR "${INTRO_DATA_FILE_NAMES_HEADER}: expected three data file names, found "
    "${intro_data_count} (${INTRO_DATA_FILES})")
endif()
list(TRANSFORM INTRO_DATA_FILES PREPEND ${CMAKE_SOURCE_DIR}/data/ OUTPUT_VARIABLE INTRO_DATA_PATHS)

function(intro_write_data_files_js path)
  list(TRANSFORM INTRO_DATA_FILES REPLACE "(.+)" "'\\1'" OUTPUT_VARIABLE quoted)
  list(JOIN quoted ", " joined)
  file(CONFIGURE OUTPUT ${path} CONTENT
    "// Made by the build from src/platform/data_file_names.h.\nexport const dataFiles = [${joined}];\n")
endfunction()
