# What an installation holds, beside the libraries and stand-ins that their own
# folders install: the public headers with the platform headers they include,
# a pkg-config file for each library, and a CMake package.
include(CMakePackageConfigHelpers)

# The public headers name three platform headers for the records and strings
# they pass: the image record, the list library and the wide strings.
file(GLOB QN_PUBLIC_HEADERS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/include/*.h)
set(QN_PLATFORM_HEADERS
  ${PROJECT_SOURCE_DIR}/outside/opbridgecommon/include/opbridgecommon.h
  ${PROJECT_SOURCE_DIR}/outside/qnlstlib/include/qnlstlib.h
  ${PROJECT_SOURCE_DIR}/outside/xchar/include/xchar.h)
install(FILES ${QN_PUBLIC_HEADERS} ${QN_PLATFORM_HEADERS}
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/qnsystem)

# What each library is, for its pkg-config file.
set(QN_DESCRIPTION_Lettrino "the title editor operator and the title API")
set(QN_DESCRIPTION_qnvelmreq "requesters (dialogs)")
set(QN_DESCRIPTION_qndvdvideo "DVD-Video authoring: VIDEO_TS file set and UDF/ISO 9660 image")
set(QN_DESCRIPTION_vmotion "the motion engine: media store, playback, recording, rendering")
set(QN_DESCRIPTION_velmguicommon "pixel operations on YUVA, 4:2:2 and RGB buffers")
set(QN_DESCRIPTION_opbridge "effect-operator loader")
set(QN_DESCRIPTION_zxfeature "feature query and audio-input mixer")
set(QN_DESCRIPTION_qnftsupport "TrueType font list, face cache and string rendering")
set(QN_DESCRIPTION_qnvelmres "string tables, languages, image pools and bitmap fonts")
set(QN_DESCRIPTION_zxstublib "substitutes for the libraries of dedicated video hardware")

# pkg-config files find their prefix from their own folder, so that an
# installation can be moved.
set(QN_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
set(QN_CONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/qnsystem)
function(qn_path_up dir out)
  string(REPLACE "/" ";" parts "${dir}")
  set(up "")
  foreach(part IN LISTS parts)
    if(up)
      string(APPEND up "/..")
    else()
      set(up "..")
    endif()
  endforeach()
  set(${out} "${up}" PARENT_SCOPE)
endfunction()
qn_path_up(${QN_PC_DIR} QN_PC_TO_PREFIX)
qn_path_up(${QN_CONFIG_DIR} QN_CONFIG_TO_PREFIX)

set(QN_CONFIG_TARGETS "")
foreach(name IN LISTS QN_DELIVERABLES)
  # The deliverables it links, as the architecture allows them.
  set(links "")
  set(requires "")
  if(TARGET ${name})
    get_target_property(deps ${name} LINK_LIBRARIES)
    foreach(dep IN LISTS deps)
      if(dep IN_LIST QN_DELIVERABLES)
        list(APPEND links qnsystem::${dep})
        list(APPEND requires ${dep})
      endif()
    endforeach()
  endif()
  set(QN_PC_NAME ${name})
  set(QN_PC_DESCRIPTION "${QN_DESCRIPTION_${name}}")
  list(JOIN requires " " QN_PC_REQUIRES)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/package/library.pc.in ${PROJECT_BINARY_DIR}/pkgconfig/${name}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/pkgconfig/${name}.pc DESTINATION ${QN_PC_DIR})
  string(APPEND QN_CONFIG_TARGETS
    "_qnsystem_library(${name} lib${name}.so.${PROJECT_VERSION_MAJOR} \"${links}\")\n")
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/cmake/package/qnsystem-standins.pc.in
               ${PROJECT_BINARY_DIR}/pkgconfig/qnsystem-standins.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/pkgconfig/qnsystem-standins.pc DESTINATION ${QN_PC_DIR})

configure_file(${PROJECT_SOURCE_DIR}/cmake/package/qnsystemConfig.cmake.in
               ${PROJECT_BINARY_DIR}/package/qnsystemConfig.cmake @ONLY)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/qnsystemConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/package/qnsystemConfig.cmake
              ${PROJECT_BINARY_DIR}/package/qnsystemConfigVersion.cmake
        DESTINATION ${QN_CONFIG_DIR})
