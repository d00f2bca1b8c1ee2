# The icons and other resources are looked up beside the executable (common::utils::resolveResourcePath).
# serevin_resources_beside(<target>) copies resources/ into a "resources" folder beside the target's
# executable before the target builds, and again whenever a resource changes, wherever the build
# folder is. Executables that share a folder share one copy.
file(GLOB_RECURSE serevin_resource_files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/resources/*)

function(serevin_resources_beside target)
  get_target_property(folder ${target} RUNTIME_OUTPUT_DIRECTORY)
  if(NOT folder)
    set(folder ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  file(RELATIVE_PATH relative ${PROJECT_BINARY_DIR} ${folder})
  string(MAKE_C_IDENTIFIER "serevin_resources_${relative}" copy)
  if(NOT TARGET ${copy})
    set(stamp ${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/${copy}.stamp)
    add_custom_command(OUTPUT ${stamp}
      COMMAND ${CMAKE_COMMAND} -E copy_directory ${PROJECT_SOURCE_DIR}/resources ${folder}/resources
      COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
      DEPENDS ${serevin_resource_files}
      COMMENT "Copying the resources beside the executables in ${folder}"
      VERBATIM)
    add_custom_target(${copy} DEPENDS ${stamp})
  endif()
  add_dependencies(${target} ${copy})
endfunction()
