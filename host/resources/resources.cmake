# The Windows executable's resources: the program icon (one group of nine images drawn from the
# SVG at build time), the version block and the manifest, compiled with windres.
enable_language(RC)

set(RES ${CMAKE_CURRENT_LIST_DIR})
set(ICON_SVG ${FOLVAN_ICON_SVG})
if(NOT ICON_SVG)
  get_filename_component(ICON_SVG ${CMAKE_CURRENT_SOURCE_DIR}/../web/ui/icon.svg ABSOLUTE)
endif()
if(NOT ICON_SVG OR NOT EXISTS ${ICON_SVG})
  # The window's icon is not in this tree: a plain drawing of our own stands in for it.
  set(ICON_SVG ${RES}/placeholder-icon.svg)
endif()

set(FOLVAN_ICO ${CMAKE_BINARY_DIR}/folvan.ico)
add_custom_command(OUTPUT ${FOLVAN_ICO}
  COMMAND ${RES}/make-icon.sh ${ICON_SVG} ${FOLVAN_ICO} ${CMAKE_BINARY_DIR}/icon-images
  DEPENDS ${ICON_SVG} ${RES}/make-icon.sh
  COMMENT "Drawing the program icon from ${ICON_SVG}")

set(FOLVAN_MANIFEST ${RES}/folvan.manifest)
configure_file(${RES}/folvan.rc.in ${CMAKE_BINARY_DIR}/folvan.rc @ONLY)
set(FOLVAN_RC ${CMAKE_BINARY_DIR}/folvan.rc)
set_source_files_properties(${FOLVAN_RC} PROPERTIES
  OBJECT_DEPENDS "${FOLVAN_ICO};${FOLVAN_MANIFEST};${CMAKE_CURRENT_SOURCE_DIR}/settings.h")
# settings.h and the UTF-8 texts of the version block.
set(CMAKE_RC_FLAGS "${CMAKE_RC_FLAGS} -c 65001 -I${CMAKE_CURRENT_SOURCE_DIR}")
