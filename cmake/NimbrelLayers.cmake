# The layers: each source folder is a static library nimbrel_<folder> that builds on the
# layers below it and sees only their public headers.
#
# No folder has the source root on its include path. A layer compiles against views in
# the build tree: its own view (the whole folder, internal/ included) and the public
# views of the layers it builds on (the folder's top-level headers, one link each). So
# "#include \"engine/TestDoc.h\"" in a file of util/ finds no such file, and neither does
# an include of another folder's internal/ header.

set(NIMBREL_LAYER_ROOT ${CMAKE_BINARY_DIR}/layers)

# nimbrel_layer_views(FOLDER): (re)creates the public and own views of a source folder.
function(nimbrel_layer_views folder)
  set(src ${CMAKE_SOURCE_DIR}/${folder})
  set(public ${NIMBREL_LAYER_ROOT}/public/${folder})
  set(own ${NIMBREL_LAYER_ROOT}/own/${folder})
  file(REMOVE_RECURSE ${public} ${own})
  file(MAKE_DIRECTORY ${public}/${folder} ${own})
  file(GLOB headers CONFIGURE_DEPENDS ${src}/*.h)
  foreach(h IN LISTS headers)
    get_filename_component(name ${h} NAME)
    file(CREATE_LINK ${h} ${public}/${folder}/${name} SYMBOLIC)
  endforeach()
  file(CREATE_LINK ${src} ${own}/${folder} SYMBOLIC)
endfunction()

# nimbrel_layer(FOLDER [BUILDS_ON LAYER...] [LIBS LIBRARY...] [SOURCES FILE...])
# Defines nimbrel_FOLDER from FOLDER/*.cpp (plus SOURCES). BUILDS_ON names the layers it
# may include (their public headers) and links; LIBS are outside libraries it uses.
function(nimbrel_layer folder)
  cmake_parse_arguments(L "" "" "BUILDS_ON;LIBS;SOURCES" ${ARGN})
  nimbrel_layer_views(${folder})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.cpp)
  add_library(nimbrel_${folder} STATIC ${sources} ${L_SOURCES})
  target_include_directories(nimbrel_${folder}
    PRIVATE ${NIMBREL_LAYER_ROOT}/own/${folder}
    PUBLIC ${NIMBREL_LAYER_ROOT}/public/${folder})
  list(TRANSFORM L_BUILDS_ON PREPEND nimbrel_ OUTPUT_VARIABLE deps)
  target_link_libraries(nimbrel_${folder} PUBLIC ${deps} ${L_LIBS})
  set_property(GLOBAL APPEND PROPERTY NIMBREL_LAYERS ${folder})
  set_property(GLOBAL PROPERTY NIMBREL_LAYER_${folder}_BUILDS_ON ${L_BUILDS_ON})
endfunction()

# nimbrel_own_view(TARGET FOLDER): lets a target (a folder's tests) see FOLDER's internal
# headers too.
function(nimbrel_own_view target folder)
  target_include_directories(${target} PRIVATE ${NIMBREL_LAYER_ROOT}/own/${folder})
endfunction()

# nimbrel_folder_view(TARGET FOLDER [SCOPE]): the programs, tests and benchmarks above the
# layers include their own files as "FOLDER/..." through a view of that folder alone.
function(nimbrel_folder_view target folder)
  set(scope PRIVATE)
  if(ARGC GREATER 2)
    set(scope ${ARGV2})
  endif()
  set(own ${NIMBREL_LAYER_ROOT}/own/${folder})
  if(NOT EXISTS ${own}/${folder})
    file(MAKE_DIRECTORY ${own})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${own}/${folder} SYMBOLIC)
  endif()
  target_include_directories(${target} ${scope} ${own})
endfunction()

# nimbrel_layer_check(): a test (layers_hold) that preprocesses, with each layer's own
# include paths, one header of every layer and every internal header: those of the layers
# below it must be found, all others must not.
function(nimbrel_layer_check)
  get_property(layers GLOBAL PROPERTY NIMBREL_LAYERS)
  set(check ${NIMBREL_LAYER_ROOT}/check)
  set(plan "")
  foreach(layer IN LISTS layers)
    file(GENERATE OUTPUT ${check}/${layer}.includes
      CONTENT "$<JOIN:$<TARGET_PROPERTY:nimbrel_${layer},INCLUDE_DIRECTORIES>,\n>\n")
    # The layers it reaches: itself and everything below, transitively.
    set(reach ${layer})
    set(todo ${layer})
    while(todo)
      list(POP_FRONT todo current)
      get_property(below GLOBAL PROPERTY NIMBREL_LAYER_${current}_BUILDS_ON)
      foreach(b IN LISTS below)
        if(b STREQUAL layer)
          message(FATAL_ERROR "The layers form a cycle: ${layer}/ builds on itself through ${current}/")
        endif()
        if(NOT b IN_LIST layers)
          message(FATAL_ERROR "${current}/ builds on ${b}/, which is no layer")
        endif()
        if(NOT b IN_LIST reach)
          list(APPEND reach ${b})
          list(APPEND todo ${b})
        endif()
      endforeach()
    endwhile()
    foreach(other IN LISTS layers)
      file(GLOB public RELATIVE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/${other}/*.h)
      file(GLOB internal RELATIVE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/${other}/internal/*.h)
      list(SORT public)
      list(GET public 0 probe)
      if(other IN_LIST reach)
        string(APPEND plan "${layer} found ${probe}\n")
      else()
        string(APPEND plan "${layer} missing ${probe}\n")
      endif()
      foreach(h IN LISTS internal)
        if(other STREQUAL layer)
          string(APPEND plan "${layer} found ${h}\n")
        else()
          string(APPEND plan "${layer} missing ${h}\n")
        endif()
      endforeach()
    endforeach()
  endforeach()
  file(WRITE ${check}/plan.txt "${plan}")
  add_test(NAME layers_hold COMMAND ${CMAKE_COMMAND} -DCXX=${CMAKE_CXX_COMPILER}
    -DCHECK=${check} -P ${CMAKE_SOURCE_DIR}/cmake/CheckLayers.cmake)
  set_tests_properties(layers_hold PROPERTIES LABELS unit)
endfunction()
