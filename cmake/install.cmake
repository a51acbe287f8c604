# What `cmake --install` puts under the prefix for a host: the two libraries and the model packs
# in one folder (the packs are loaded from beside libTavrexMLCore.so), the headers with the
# repository's include layout (`platform/...` and the folders of src/ side by side under
# include/tavrexkit), a CMake package (find_package(TavrexKit), target TavrexKit::TavrexKit)
# and a pkg-config file (tavrexkit).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(TVX_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/tavrexkit)
set(TVX_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/TavrexKit)

# Built or installed, each library finds its neighbours in its own folder. The build tree gets the
# same search path: left to itself, CMake pads a build path to the installed one's length with
# empty entries, and an empty entry makes the loader search the current directory.
set(TVX_INSTALLED_LIBRARIES TavrexMLCore TavrexKit)
foreach(pack TavrexMLVietnam TavrexMLPhilippines)
  if(TARGET ${pack})
    list(APPEND TVX_INSTALLED_LIBRARIES ${pack})
  endif()
endforeach()
set_target_properties(${TVX_INSTALLED_LIBRARIES} PROPERTIES INSTALL_RPATH "$ORIGIN" BUILD_WITH_INSTALL_RPATH ON)
install(TARGETS ${TVX_INSTALLED_LIBRARIES} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})

install(DIRECTORY ${TVX_ROOT}/platform/ DESTINATION ${TVX_INSTALL_INCLUDEDIR}/platform
  FILES_MATCHING PATTERN "*.h")
install(DIRECTORY ${TVX_ROOT}/src/ DESTINATION ${TVX_INSTALL_INCLUDEDIR}
  FILES_MATCHING PATTERN "*.h")

configure_package_config_file(${TVX_ROOT}/cmake/TavrexKitConfig.cmake.in
  ${CMAKE_BINARY_DIR}/package/TavrexKitConfig.cmake
  INSTALL_DESTINATION ${TVX_INSTALL_CMAKEDIR}
  PATH_VARS TVX_INSTALL_INCLUDEDIR CMAKE_INSTALL_LIBDIR)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/TavrexKitConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/package/TavrexKitConfig.cmake
  ${CMAKE_BINARY_DIR}/package/TavrexKitConfigVersion.cmake DESTINATION ${TVX_INSTALL_CMAKEDIR})

# The pkg-config file finds the prefix from its own place, so `cmake --install --prefix` may
# choose another prefix than the configured one.
file(RELATIVE_PATH TVX_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" TVX_PC_TO_PREFIX "${TVX_PC_TO_PREFIX}")
configure_file(${TVX_ROOT}/cmake/tavrexkit.pc.in ${CMAKE_BINARY_DIR}/package/tavrexkit.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/package/tavrexkit.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# Installs into a folder of the build tree, builds examples/minimal-host against it with CMake
# and with pkg-config, and runs both.
add_test(NAME installed_host
  COMMAND bash ${TVX_ROOT}/scripts/check-installed-host.sh ${CMAKE_BINARY_DIR} ${CMAKE_BINARY_DIR}/installed-host
    "$<$<BOOL:${TVX_SANITIZE}>:-fsanitize=address,undefined>$<$<BOOL:${TVX_TSAN}>:-fsanitize=thread>")
set_tests_properties(installed_host PROPERTIES TIMEOUT 600)
