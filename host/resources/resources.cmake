# The Windows executable's resources: the program icon (one group of nine images drawn from the
# SVG at build time), the version block and the manifest, compiled with windres.
enable_language(RC)

set(RES ${CMAKE_CURRENT_LIST_DIR})
# The window's icon from the embedded web tree, chosen when the icon is drawn (the tree may gain
# it after the build was configured); a plain drawing of our own stands in while it has none.
set(ICON_CANDIDATES ${FOLVAN_ICON_SVG} ${FOLVAN_WEB_DIR}/ui/icon.svg ${RES}/placeholder-icon.svg)
set(ICON_DEPENDS ${RES}/make-icon.sh ${RES}/placeholder-icon.svg)
if(FOLVAN_WEB_STAMP)
  list(APPEND ICON_DEPENDS ${FOLVAN_WEB_STAMP})
endif()
if(FOLVAN_ICON_SVG)
  list(APPEND ICON_DEPENDS ${FOLVAN_ICON_SVG})
endif()

set(FOLVAN_ICO ${CMAKE_BINARY_DIR}/folvan.ico)
add_custom_command(OUTPUT ${FOLVAN_ICO}
  COMMAND ${RES}/make-icon.sh ${FOLVAN_ICO} ${CMAKE_BINARY_DIR}/icon-images ${ICON_CANDIDATES}
  DEPENDS ${ICON_DEPENDS}
  COMMENT "Drawing the program icon")

set(FOLVAN_MANIFEST ${RES}/folvan.manifest)
configure_file(${RES}/folvan.rc.in ${CMAKE_BINARY_DIR}/folvan.rc @ONLY)
set(FOLVAN_RC ${CMAKE_BINARY_DIR}/folvan.rc)
set_source_files_properties(${FOLVAN_RC} PROPERTIES
  OBJECT_DEPENDS "${FOLVAN_ICO};${FOLVAN_MANIFEST};${CMAKE_CURRENT_SOURCE_DIR}/settings.h")
# settings.h and the UTF-8 texts of the version block.
set(CMAKE_RC_FLAGS "${CMAKE_RC_FLAGS} -c 65001 -I${CMAKE_CURRENT_SOURCE_DIR}")
