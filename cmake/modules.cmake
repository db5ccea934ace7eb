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
#
# A module's headers are reached as "<name>/<file>" through a folder of the
# build holding src/<name> alone, so a module sees the headers of the modules
# it uses (and those they use), and the compiler refuses the rest.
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
  set(headers ${CMAKE_BINARY_DIR}/include/${name})
  file(MAKE_DIRECTORY ${headers})
  file(CREATE_LINK ${CMAKE_SOURCE_DIR}/src/${name} ${headers}/${name} SYMBOLIC)
  target_include_directories(${target} ${scope} ${headers})
  set_property(TARGET ${target} PROPERTY KORVANEL_INCLUDE_NAME ${name})
  foreach(use ${M_USES} ${M_HEADERS})
    if(NOT TARGET korvanel_${use})
      message(FATAL_ERROR "module ${name} uses ${use}, which is not declared before it")
    endif()
  endforeach()
  foreach(use ${M_USES})
    target_link_libraries(${target} ${scope} korvanel_${use})
  endforeach()
  foreach(use ${M_HEADERS})
    target_include_directories(${target} ${scope} ${CMAKE_BINARY_DIR}/include/${use})
  endforeach()
  if(M_LIBS)
    target_link_libraries(${target} ${scope} ${M_LIBS})
  endif()
  if(M_PRIVATE_LIBS)
    target_link_libraries(${target} ${private_scope} ${M_PRIVATE_LIBS})
  endif()
  string(REPLACE ";" " " uses "${M_USES};${M_HEADERS}")
  set_property(GLOBAL APPEND PROPERTY KORVANEL_MODULE_LINES "${name}: ${uses}")
  # The check runs before any of the module's sources is compiled.
  add_dependencies(${target} include_check)
endfunction()

# korvanel_include_rule(<tree>/<folder> USES <module or tree/folder>...)
#
# Declares what the files of a folder of tests/ or tools/ may include: the
# modules named and what those declare, and the folders named.
function(korvanel_include_rule folder)
  cmake_parse_arguments(PARSE_ARGV 1 R "" "" "USES")
  string(REPLACE ";" " " uses "${R_USES}")
  set_property(GLOBAL APPEND PROPERTY KORVANEL_INCLUDE_RULE_LINES "${folder}: ${uses}")
endfunction()

# The modules and folders a target links: each linked target that names
# itself (KORVANEL_INCLUDE_NAME), and through any other linked target of the
# project what that one links.
function(korvanel_linked_names out target)
  set(names)
  get_target_property(libs ${target} LINK_LIBRARIES)
  get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
  foreach(lib IN LISTS libs interface)
    if(NOT TARGET ${lib})
      continue()
    endif()
    get_target_property(name ${lib} KORVANEL_INCLUDE_NAME)
    if(name)
      list(APPEND names ${name})
    else()
      korvanel_linked_names(more ${lib})
      list(APPEND names ${more})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES names)
  set(${out} ${names} PARENT_SCOPE)
endfunction()

# Declares each folder of tools/ as using what its targets link.
function(korvanel_include_rules_of_tools)
  file(GLOB dirs LIST_DIRECTORIES true ${CMAKE_SOURCE_DIR}/tools/*)
  foreach(dir ${dirs})
    if(NOT IS_DIRECTORY ${dir} OR NOT EXISTS ${dir}/CMakeLists.txt)
      continue()
    endif()
    get_filename_component(folder ${dir} NAME)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    set(uses)
    foreach(target ${targets})
      korvanel_linked_names(names ${target})
      list(APPEND uses ${names})
    endforeach()
    list(REMOVE_DUPLICATES uses)
    korvanel_include_rule(tools/${folder} USES ${uses})
  endforeach()
endfunction()

# Writes the declared modules and user folders to modules.txt and checks, when
# a source of src/, tests/ or tools/ changed, that each file includes only
# what its module or folder declares, without loops (tools/include_check).
# Every module waits for the check, so a broken rule stops the build before
# any of the back end is compiled. Call it once every target is declared.
set(KORVANEL_INCLUDE_CHECK_ARGS --src ${CMAKE_SOURCE_DIR}/src --tree ${CMAKE_SOURCE_DIR}/tests
    --tree ${CMAKE_SOURCE_DIR}/tools)
function(korvanel_include_check)
  get_property(modules GLOBAL PROPERTY KORVANEL_MODULE_LINES)
  get_property(rules GLOBAL PROPERTY KORVANEL_INCLUDE_RULE_LINES)
  string(REPLACE ";" "\n" text "${modules};${rules}")
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/modules.txt CONTENT "${text}\n" @ONLY)
  set(sources)
  foreach(tree src tests tools)
    file(GLOB_RECURSE files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${tree}/*.cpp ${CMAKE_SOURCE_DIR}/${tree}/*.hpp
         ${CMAKE_SOURCE_DIR}/${tree}/*.h)
    list(APPEND sources ${files})
  endforeach()
  set(stamp ${CMAKE_BINARY_DIR}/include_check.stamp)
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND korvanel-include-check --modules ${CMAKE_BINARY_DIR}/modules.txt ${KORVANEL_INCLUDE_CHECK_ARGS}
            --stamp ${stamp}
    DEPENDS korvanel-include-check ${CMAKE_BINARY_DIR}/modules.txt ${sources}
    COMMENT "Checking that includes run only downward")
  add_custom_target(include_check ALL DEPENDS ${stamp})
endfunction()
