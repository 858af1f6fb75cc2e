# Included by cmake/embed.cmake: the table is one of the embedded files.
# The view-transform table, baked at build time from OpenColorIO and
# Blender's installed colour configuration. Without either the table is left
# out and the tonemap pass offers only the Standard view.
unset(NIVRA_VIEW_LUT)
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(OCIO QUIET IMPORTED_TARGET OpenColorIO)
endif()
set(NIVRA_BLENDER_OCIO_CONFIG /usr/share/blender/datafiles/colormanagement/config.ocio
    CACHE FILEPATH "Blender's colour configuration, the definition of its view transforms")
if(NOT OCIO_FOUND OR NOT EXISTS ${NIVRA_BLENDER_OCIO_CONFIG})
  message(STATUS "view transforms: OpenColorIO or Blender's config.ocio missing, Filmic left out")
  return()
endif()

set(_vl ${PROJECT_SOURCE_DIR}/tools/view_lut)
add_library(nivra_view_ocio STATIC ${_vl}/view_ocio.cpp ${_vl}/view_lut_looks.cpp)
target_include_directories(nivra_view_ocio PUBLIC ${_vl})
# OpenColorIO reports every failure by throwing: this one file catches them at
# its boundary and returns codes like the rest of the tree.
set_source_files_properties(${_vl}/view_ocio.cpp PROPERTIES COMPILE_OPTIONS "-fexceptions")
target_link_libraries(nivra_view_ocio PUBLIC PkgConfig::OCIO)

add_executable(view_lut_bake ${_vl}/view_lut_bake.cpp)
target_link_libraries(view_lut_bake PRIVATE nivra_view_ocio)

set(NIVRA_VIEW_LUT ${PROJECT_BINARY_DIR}/generated/view_lut.bin)
add_custom_command(OUTPUT ${NIVRA_VIEW_LUT}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/generated
  COMMAND view_lut_bake ${NIVRA_BLENDER_OCIO_CONFIG} ${NIVRA_VIEW_LUT}
  DEPENDS view_lut_bake ${NIVRA_BLENDER_OCIO_CONFIG}
  COMMENT "Baking Blender's view transforms")
add_custom_target(nivra_view_lut DEPENDS ${NIVRA_VIEW_LUT})
