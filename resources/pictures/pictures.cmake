# The built-in page pictures are drawn at build time by draw_pictures and
# registered as generated resources. Included before resources/ is configured.
set(_pictures_dir ${CMAKE_BINARY_DIR}/generated/pictures)
set(_pictures
  STARTBTN_GIF=startbtn SAVERESULTBTN_GIF=saveresultbtn TOPBAR_GIF=topbar
  LEFTTOP_GIF=lefttop CENTERTOP_GIF=centertop RIGHTTOP_GIF=righttop
  LEFTMIDDLE_GIF=leftmiddle RIGHTMIDDLE_GIF=rightmiddle
  LEFTBOTTOM_GIF=leftbottom CENTERBOTTOM_GIF=centerbottom RIGHTBOTTOM_GIF=rightbottom
  SELECT_GIF=select INDEX_GIF=index ENTERL_GIF=enterL ENTERP_GIF=enterP
  GMARKER_GIF=gmarker RMARKER_GIF=rmarker YMARKER_GIF=ymarker)

add_executable(nimbrel-draw-pictures ${CMAKE_SOURCE_DIR}/resources/pictures/draw_pictures.cpp)
target_link_libraries(nimbrel-draw-pictures PRIVATE PkgConfig::GDLIB PkgConfig::FONTCONFIG)

set(_picture_files)
foreach(pair IN LISTS _pictures)
  string(REGEX MATCH "^([^=]+)=(.+)$" _ "${pair}")
  set(_file ${_pictures_dir}/${CMAKE_MATCH_2}.gif)
  list(APPEND _picture_files ${_file})
  set_property(GLOBAL APPEND PROPERTY NIMBREL_GENERATED_RESOURCES "${CMAKE_MATCH_1}=${_file}")
endforeach()

add_custom_command(OUTPUT ${_picture_files}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_pictures_dir}
  COMMAND nimbrel-draw-pictures ${_pictures_dir}
  DEPENDS nimbrel-draw-pictures
  COMMENT "Drawing the built-in pictures")
add_custom_target(nimbrel_pictures DEPENDS ${_picture_files})
set_property(GLOBAL APPEND PROPERTY NIMBREL_GENERATED_RESOURCE_TARGETS nimbrel_pictures)
