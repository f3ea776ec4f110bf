# Build helpers shared by every folder.
include(GNUInstallDirs)

# Where an installation keeps the stand-ins for the platform's libraries: a
# folder of their own below the library folder, reached only through the
# RUNPATH of the system's libraries, so that a host's own platform libraries of
# the same names are never shadowed by them.
set(QN_STANDIN_DIR ${CMAKE_INSTALL_LIBDIR}/qnsystem/stand-ins)

# Shared objects must resolve every symbol at link time, except in the clang
# fuzz build, whose sanitizer runtime lives in the executable only.
if(QN_FUZZ)
  set(QN_NO_UNDEFINED "")
else()
  set(QN_NO_UNDEFINED "-Wl,--no-undefined")
endif()

# Which deliverables each deliverable may link: the architecture's graph, enforced
# here so a stray dependency fails the configure step instead of creeping in.
set(QN_ALLOWED_Lettrino      qnvelmreq qnvelmres qnftsupport opbridge)
set(QN_ALLOWED_qnvelmreq     vmotion velmguicommon opbridge zxfeature qnftsupport qnvelmres zxstublib)
set(QN_ALLOWED_qndvdvideo    "")
set(QN_ALLOWED_vmotion       opbridge zxfeature zxstublib)
set(QN_ALLOWED_velmguicommon "")
# opbridge would link vmotion too, but vmotion links opbridge: the two cannot both
# import each other as shared objects here, so opbridge binds its few vmotion
# calls by name at run time like the ones that were late-bound already.
set(QN_ALLOWED_opbridge      zxstublib)
set(QN_ALLOWED_zxfeature     "")
set(QN_ALLOWED_qnftsupport   qnvelmres)
set(QN_ALLOWED_qnvelmres     "")
set(QN_ALLOWED_zxstublib     zxfeature)
set(QN_DELIVERABLES Lettrino qnvelmreq qndvdvideo vmotion velmguicommon opbridge
    zxfeature qnftsupport qnvelmres zxstublib)

# Add each listed folder that has a CMakeLists.txt yet.
function(qn_add_folders)
  foreach(dir IN LISTS ARGN)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()

# Add every direct subfolder that has a CMakeLists.txt.
function(qn_add_all_subfolders)
  file(GLOB children CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child}
       AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# qn_deliverable(NAME SOURCES ... [DELIVERABLES ...] [LIBS ...])
#   A shared library of the system. DELIVERABLES must be in the allowed list;
#   LIBS are outside libraries, Debian libraries and internal helpers.
function(qn_deliverable name)
  cmake_parse_arguments(A "" "" "SOURCES;DELIVERABLES;LIBS" ${ARGN})
  if(NOT name IN_LIST QN_DELIVERABLES)
    message(FATAL_ERROR "${name} is not a deliverable")
  endif()
  foreach(dep IN LISTS A_DELIVERABLES)
    if(NOT dep IN_LIST QN_ALLOWED_${name})
      message(FATAL_ERROR "${name} may not link ${dep} (allowed: ${QN_ALLOWED_${name}})")
    endif()
  endforeach()
  add_library(${name} SHARED ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/include)
  target_link_libraries(${name} PUBLIC ${A_DELIVERABLES} PRIVATE qncommon ${A_LIBS})
  target_link_options(${name} PRIVATE ${QN_NO_UNDEFINED})
  # Installed, a library finds the others beside itself and the stand-ins in
  # their own folder, wherever the installation was moved to.
  set_target_properties(${name} PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR}
                        INSTALL_RPATH "$ORIGIN:$ORIGIN/qnsystem/stand-ins")
  install(TARGETS ${name} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
endfunction()

# qn_outside(NAME SOURCES ... [LIBS ...]): a stand-in for an outside library.
# Its public header lives in include/ of its folder.
function(qn_outside name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS;PUBLIC_LIBS" ${ARGN})
  add_library(${name} SHARED ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  target_link_libraries(${name} PUBLIC ${A_PUBLIC_LIBS} PRIVATE qncommon ${A_LIBS})
  target_link_options(${name} PRIVATE ${QN_NO_UNDEFINED})
  # A stand-in keeps the plain name of the library it stands in for.
  set_target_properties(${name} PROPERTIES INSTALL_RPATH "$ORIGIN")
  install(TARGETS ${name} LIBRARY DESTINATION ${QN_STANDIN_DIR})
endfunction()

# qn_test(NAME SOURCES ... [LIBS ...] [ENV ...]): a GoogleTest executable run by CTest.
function(qn_test name)
  cmake_parse_arguments(A "" "TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS} qncommon GTest::gtest GTest::gtest_main Threads::Threads)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  # Tests look functions of their own up by name, as the host would.
  set_target_properties(${name} PROPERTIES ENABLE_EXPORTS ON)
  add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  qn_test_labels(labels)
  set_tests_properties(${name} PROPERTIES TIMEOUT ${A_TIMEOUT} LABELS "${labels}"
    ENVIRONMENT "QN_SOURCE_DIR=${PROJECT_SOURCE_DIR};QN_BINARY_DIR=${PROJECT_BINARY_DIR};QN_PYTHON=/usr/bin/python3;${A_ENV}")
endfunction()

# The labels of the tests of the current folder, by the code they test:
# tests/dvd/... is "dvd"; below support/ and platform/ the library's own
# folder is named too (tests/support/fonts is "support" and "fonts").
function(qn_test_labels out)
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" ";" parts "${rel}")
  list(GET parts 0 top)
  set(labels ${top})
  list(LENGTH parts n)
  if(top MATCHES "^(support|platform)$" AND n GREATER 1)
    list(GET parts 1 library)
    list(APPEND labels ${library})
  endif()
  set(${out} "${labels}" PARENT_SCOPE)
endfunction()

# qn_bench(NAME SOURCES ... [LIBS ...]): a Google Benchmark program.
function(qn_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS} qncommon benchmark::benchmark Threads::Threads)
endfunction()

# qn_fuzz(NAME SOURCES ... [LIBS ...] [CORPUS dir]): a libFuzzer target.
function(qn_fuzz name)
  cmake_parse_arguments(A "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS} qncommon)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_property(GLOBAL APPEND PROPERTY QN_FUZZ_TARGETS "${name}|${A_CORPUS}")
endfunction()

# Add every folder below this one that has a CMakeLists.txt (test, bench and fuzz
# trees mirror the code's paths; their folders never add children themselves).
function(qn_add_tree)
  file(GLOB_RECURSE lists CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  list(SORT lists)
  foreach(l IN LISTS lists)
    get_filename_component(dir ${l} DIRECTORY)
    add_subdirectory(${dir})
  endforeach()
endfunction()
