include(${CMAKE_CURRENT_LIST_DIR}/SerevinUnity.cmake)

set(SEREVIN_LIBRARY_UNITY_BATCH 8 CACHE STRING "Library sources per batched compile (0: one compile per file)")

# One static library per layer. Sources are collected from the layer's folder so
# new files need no CMake edit. UNITY_SKIP lists files (relative to the layer's folder) that
# compile alone rather than in a batch.
function(serevin_add_layer name)
  cmake_parse_arguments(ARG "" "" "PUBLIC_LIBS;PRIVATE_LIBS;PCH;UNITY_SKIP" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(NOT sources)
    set(placeholder ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
    if(NOT EXISTS ${placeholder})
      file(WRITE ${placeholder} "namespace { [[maybe_unused]] int serevinEmptyLayer = 0; }\n")
    endif()
    set(sources ${placeholder})
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
  target_compile_options(${name} PRIVATE -Wall -Wextra -Wno-unused-parameter)
  if(ARG_PCH)
    target_precompile_headers(${name} PRIVATE ${ARG_PCH})
  endif()
  serevin_unity_build(${name} ${SEREVIN_LIBRARY_UNITY_BATCH} ${CMAKE_CURRENT_SOURCE_DIR} SKIP ${ARG_UNITY_SKIP})
endfunction()
