# Batched (unity) compiles: files that share headers and templates are compiled several to one
# compile, so each batch parses and instantiates them once.
#
# serevin_unity_build(<target> <batch size> <base dir> [SKIP <file>...])
# compiles <target>'s sources in batches of <batch size> (0: one compile per file). The SKIP files,
# given relative to <base dir>, compile alone: their file-local helpers clash with another file's.
# Must be called from the folder that defines <target> (source properties are per folder).
function(serevin_unity_build target batch base)
  cmake_parse_arguments(ARG "" "" "SKIP" ${ARGN})
  if(NOT batch GREATER 0)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${batch})
  # A batch includes the .cpp files, so gcc takes their file-local types for header types.
  target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  get_target_property(sources ${target} SOURCES)
  foreach(source IN LISTS sources)
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
    file(RELATIVE_PATH relative ${base} ${source})
    if(relative IN_LIST ARG_SKIP)
      set_source_files_properties(${source} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()
