# tarnwick_subsystem(NAME): one static library from every .cpp below NAME/.
# Sources are globbed so that new class files need no CMake edit; the process
# entry and the console program's own main file are kept out.
function(tarnwick_subsystem name)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${name}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "/zqmin/init/zq_entry\\.cpp$")
  list(FILTER sources EXCLUDE REGEX "/console/ConsoleMain\\.cpp$")
  set(stub ${CMAKE_BINARY_DIR}/subsystem_${name}.cpp)
  if(NOT EXISTS ${stub})
    file(WRITE ${stub} "// Keeps the library non-empty while its folder has no sources.\n")
  endif()
  add_library(${name} STATIC ${sources} ${stub})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
endfunction()
