# The modules of the back end and the check of their include rules.
#
# korvanel_module(<name> [USES <module>...] [HEADERS <module>...]
#                 [LIBS <lib>...] [PRIVATE_LIBS <lib>...] [SOURCES <file>...])
#
# Makes korvanel_<name> from src/<name>/*.cpp and SOURCES (an interface library
# when there are none). USES are the modules it uses, linked publicly, each
# declared before it; HEADERS are modules whose headers alone it includes (not
# linked: the program brings their code). LIBS are outside libraries its
# headers need, PRIVATE_LIBS those only its sources need.
function(korvanel_module name)
  cmake_parse_arguments(PARSE_ARGV 1 M "" "" "USES;HEADERS;LIBS;PRIVATE_LIBS;SOURCES")
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${name}/*.cpp)
  list(APPEND sources ${M_SOURCES})
  set(target korvanel_${name})
  if(sources)
    add_library(${target} STATIC ${sources})
    set(scope PUBLIC)
    set(private_scope PRIVATE)
  else()
    add_library(${target} INTERFACE)
    set(scope INTERFACE)
    set(private_scope INTERFACE)
  endif()
  target_include_directories(${target} ${scope} ${CMAKE_SOURCE_DIR}/src)
  foreach(use ${M_USES} ${M_HEADERS})
    if(NOT TARGET korvanel_${use})
      message(FATAL_ERROR "module ${name} uses ${use}, which is not declared before it")
    endif()
  endforeach()
  foreach(use ${M_USES})
    target_link_libraries(${target} ${scope} korvanel_${use})
  endforeach()
  if(M_LIBS)
    target_link_libraries(${target} ${scope} ${M_LIBS})
  endif()
  if(M_PRIVATE_LIBS)
    target_link_libraries(${target} ${private_scope} ${M_PRIVATE_LIBS})
  endif()
  string(REPLACE ";" " " uses "${M_USES};${M_HEADERS}")
  set_property(GLOBAL APPEND PROPERTY KORVANEL_MODULE_LINES "${name}: ${uses}")
endfunction()

# Writes the declared modules to modules.txt and checks on every build, before
# anything else is linked, that each source includes only its own module and
# the modules it declares, without loops (tools/include_check).
function(korvanel_include_check)
  get_property(lines GLOBAL PROPERTY KORVANEL_MODULE_LINES)
  string(REPLACE ";" "\n" text "${lines}")
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/modules.txt CONTENT "${text}\n" @ONLY)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/*.cpp ${CMAKE_SOURCE_DIR}/src/*.hpp
       ${CMAKE_SOURCE_DIR}/src/*.h)
  set(stamp ${CMAKE_BINARY_DIR}/include_check.stamp)
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND korvanel-include-check --modules ${CMAKE_BINARY_DIR}/modules.txt --src ${CMAKE_SOURCE_DIR}/src
            --stamp ${stamp}
    DEPENDS korvanel-include-check ${CMAKE_BINARY_DIR}/modules.txt ${sources}
    COMMENT "Checking that includes run only downward")
  add_custom_target(include_check ALL DEPENDS ${stamp})
endfunction()
