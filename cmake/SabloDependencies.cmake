# Every dependency comes from Debian's packages (scripts/bootstrap.sh installs them).
find_package(Threads REQUIRED)
find_package(Boost 1.74 REQUIRED)
find_package(fmt REQUIRED)
find_package(spdlog REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(ICU 72 REQUIRED COMPONENTS uc i18n data)
find_package(ZLIB REQUIRED)
find_package(GTest REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBUSB REQUIRED IMPORTED_TARGET libusb-1.0)
if(SABLO_BENCHMARKS)
  find_package(benchmark REQUIRED)
endif()

# Helper for test executables: one per library, discovered by CTest with its labels (one label or
# a list such as "commands;usb").
function(sablo_add_tests target labels)
  add_executable(${target} ${ARGN})
  target_link_libraries(${target} PRIVATE GTest::gmock_main)
  sablo_discover_tests(${target} "${labels}")
endfunction()

# gtest_discover_tests flattens a list given as one property's value, so all labels but the first
# would be lost; CTest adds up a property LABELS given once per label instead.
function(sablo_discover_tests target labels)
  set(properties)
  foreach(label IN LISTS labels)
    list(APPEND properties LABELS ${label})
  endforeach()
  gtest_discover_tests(${target} PROPERTIES ${properties} DISCOVERY_TIMEOUT 60)
endfunction()
