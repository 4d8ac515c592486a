# Windows version resources: the product name, version and a description in
# each program, shown in the file's properties.
#   qpg_add_version_resource(target "description")
if(WIN32)
  enable_language(RC)
endif()

function(qpg_add_version_resource target description)
  if(NOT WIN32)
    return()
  endif()
  set(QPG_RESOURCE_PROGRAM ${target})
  set(QPG_RESOURCE_DESCRIPTION "${description}")
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}-version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
  if(QPG_BUILD_TESTS)
    add_test(NAME ${target}.VersionResource
      COMMAND version_resource_test $<TARGET_FILE_NAME:${target}> "${description}" ${PROJECT_VERSION})
  endif()
endfunction()
