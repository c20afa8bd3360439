# The public API: what `cmake --install` puts under a prefix (the library, its public headers, a CMake package and
# a pkg-config file; tests, test support, benchmarks, fuzz targets and the demo stay in the build tree) and the
# API reference built from the same headers (target docs).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

include(${PROJECT_SOURCE_DIR}/cmake/QorPublicHeaders.cmake)
foreach(header IN LISTS QOR_PUBLIC_HEADERS)
  get_filename_component(folder ${header} DIRECTORY)
  install(FILES ${header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${folder})
endforeach()

# The static library always; the shared one beside it when it is built. Each has an export set of its own, so a
# host that asks the package for the shared library only needs none of the static one's dependencies.
install(TARGETS riraduzozave EXPORT riraduzozaveTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
set(QOR_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/riraduzozave)
install(EXPORT riraduzozaveTargets NAMESPACE riraduzozave:: DESTINATION ${QOR_CMAKE_DIR})
if(TARGET riraduzozave_shared)
  install(TARGETS riraduzozave_shared EXPORT riraduzozaveSharedTargets
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
          INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  install(EXPORT riraduzozaveSharedTargets NAMESPACE riraduzozave:: DESTINATION ${QOR_CMAKE_DIR})
endif()
list(JOIN QOR_PC_CAIRO " " QOR_PC_CAIRO_TEXT)
list(JOIN QOR_PC_IMAGECODECS " " QOR_PC_IMAGECODECS_TEXT)
list(JOIN QOR_PC_WEBKIT " " QOR_PC_WEBKIT_TEXT)
list(JOIN QOR_PC_GSTREAMER " " QOR_PC_GSTREAMER_TEXT)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/riraduzozaveConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/riraduzozaveConfig.cmake INSTALL_DESTINATION ${QOR_CMAKE_DIR})
# While the major version is 0 a minor release may change the API, so only the same minor version is compatible.
if(PROJECT_VERSION_MAJOR EQUAL 0)
  set(QOR_COMPATIBILITY SameMinorVersion)
else()
  set(QOR_COMPATIBILITY SameMajorVersion)
endif()
write_basic_package_version_file(${PROJECT_BINARY_DIR}/riraduzozaveConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY ${QOR_COMPATIBILITY})
install(FILES ${PROJECT_BINARY_DIR}/riraduzozaveConfig.cmake ${PROJECT_BINARY_DIR}/riraduzozaveConfigVersion.cmake
        DESTINATION ${QOR_CMAKE_DIR})

# pkg-config: riraduzozave is the static library, whose dependencies are the host's to link (Requires); it names
# the archive, which -l would pass over for the shared library beside it. riraduzozave-shared is the shared
# library, which links its dependencies itself and whose public headers need none of theirs. Each file finds the
# prefix from where it lies.
set(QOR_PC_DEPENDENCIES
    "openssl libcurl zlib pugixml icu-uc icu-i18n ${QOR_PC_CAIRO_TEXT} ${QOR_PC_IMAGECODECS_TEXT} ${QOR_PC_WEBKIT_TEXT} ${QOR_PC_GSTREAMER_TEXT}")
file(RELATIVE_PATH QOR_PC_PREFIX_FROM_PCDIR /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" QOR_PC_PREFIX_FROM_PCDIR "${QOR_PC_PREFIX_FROM_PCDIR}")
set(QOR_PC_NAME riraduzozave)
set(QOR_PC_KIND "static library")
set(QOR_PC_REQUIRES "${QOR_PC_DEPENDENCIES}")
set(QOR_PC_LIBRARY "-l:libriraduzozave.a")
configure_file(${PROJECT_SOURCE_DIR}/cmake/riraduzozave.pc.in ${PROJECT_BINARY_DIR}/riraduzozave.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/riraduzozave.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(TARGET riraduzozave_shared)
  set(QOR_PC_NAME riraduzozave-shared)
  set(QOR_PC_KIND "shared library")
  set(QOR_PC_REQUIRES "")
  set(QOR_PC_LIBRARY "-lriraduzozave")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/riraduzozave.pc.in ${PROJECT_BINARY_DIR}/riraduzozave-shared.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/riraduzozave-shared.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endif()

# ---- the API reference: `make docs` --------------------------------------------------------------------------
# Doxygen reads copies of the public headers whose comments are made doc comments; any warning fails the target.
set(QOR_DOCS_OUTPUT ${PROJECT_BINARY_DIR}/docs)
list(JOIN QOR_PUBLIC_HEADERS "\n" QOR_PUBLIC_HEADER_LIST)
file(WRITE ${PROJECT_BINARY_DIR}/public-headers.txt "${QOR_PUBLIC_HEADER_LIST}\n")
set(QOR_DOCS_INPUT "${PROJECT_SOURCE_DIR}/docs/API.md ${QOR_DOCS_OUTPUT}/headers/qor")
configure_file(${PROJECT_SOURCE_DIR}/docs/Doxyfile.in ${QOR_DOCS_OUTPUT}/Doxyfile @ONLY)
add_custom_target(docs
  COMMAND python3 ${PROJECT_SOURCE_DIR}/scripts/doxygen-headers.py ${PROJECT_SOURCE_DIR} ${QOR_DOCS_OUTPUT}/headers
          ${PROJECT_BINARY_DIR}/public-headers.txt
  COMMAND doxygen ${QOR_DOCS_OUTPUT}/Doxyfile
  COMMAND ${CMAKE_COMMAND} -E echo "API reference: ${QOR_DOCS_OUTPUT}/html/index.html"
  WORKING_DIRECTORY ${QOR_DOCS_OUTPUT}
  VERBATIM)
