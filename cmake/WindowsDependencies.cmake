# What the Windows cross build takes in place of the host's packages. Debian ships no
# MinGW build of Boost.Serialization, SQLite or GoogleTest, so they are compiled here from
# Debian's own sources (scripts/windows fetches them); the header-only libraries are the
# host's, seen through a folder of links so that the cross compiler never reads the host's
# C library headers in /usr/include.
enable_language(C)

set(UPGRADETOOL_BOOST_SERIALIZATION_SOURCES "" CACHE PATH "libs/serialization/src of Debian's boost source package")
set(UPGRADETOOL_SQLITE_AMALGAMATION "" CACHE PATH "Folder holding sqlite3.c and sqlite3.h made from Debian's sqlite3 sources")
set(UPGRADETOOL_GTEST_SOURCES "/usr/src/googletest" CACHE PATH "Debian's googletest sources")

foreach(required UPGRADETOOL_BOOST_SERIALIZATION_SOURCES UPGRADETOOL_SQLITE_AMALGAMATION)
  if(NOT IS_DIRECTORY "${${required}}")
    message(FATAL_ERROR "${required} is not set to a folder: run scripts/windows")
  endif()
endforeach()

# Windows 7 and later, and nothing from windows.h's optional corners.
add_compile_definitions(_WIN32_WINNT=0x0601 WIN32_LEAN_AND_MEAN NOMINMAX)

set(UPGRADETOOL_HOST_HEADERS ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${UPGRADETOOL_HOST_HEADERS})
foreach(folder boost CLI nlohmann toml++)
  if(NOT EXISTS ${UPGRADETOOL_HOST_HEADERS}/${folder})
    file(CREATE_LINK /usr/include/${folder} ${UPGRADETOOL_HOST_HEADERS}/${folder} SYMBOLIC)
  endif()
endforeach()
add_library(upgradetool_host_headers INTERFACE)
target_include_directories(upgradetool_host_headers SYSTEM INTERFACE ${UPGRADETOOL_HOST_HEADERS})
add_library(CLI11::CLI11 ALIAS upgradetool_host_headers)
add_library(nlohmann_json::nlohmann_json ALIAS upgradetool_host_headers)
add_library(tomlplusplus::tomlplusplus ALIAS upgradetool_host_headers)

# The narrow-character archives only: the file layer reads text archives of char.
file(GLOB boost_serialization_sources ${UPGRADETOOL_BOOST_SERIALIZATION_SOURCES}/*.cpp)
list(FILTER boost_serialization_sources EXCLUDE REGEX "_w(i|o|g)[a-z]*\\.cpp$")
add_library(boost_serialization STATIC ${boost_serialization_sources})
target_link_libraries(boost_serialization PUBLIC upgradetool_host_headers)
target_compile_definitions(boost_serialization PUBLIC BOOST_ALL_NO_LIB)
target_compile_options(boost_serialization PRIVATE -w)
add_library(Boost::serialization ALIAS boost_serialization)

add_library(sqlite3 STATIC ${UPGRADETOOL_SQLITE_AMALGAMATION}/sqlite3.c)
target_include_directories(sqlite3 SYSTEM PUBLIC ${UPGRADETOOL_SQLITE_AMALGAMATION})
target_compile_definitions(sqlite3 PRIVATE SQLITE_THREADSAFE=1 SQLITE_OMIT_LOAD_EXTENSION SQLITE_DQS=0)
target_compile_options(sqlite3 PRIVATE -w)
add_library(SQLite::SQLite3 ALIAS sqlite3)

if(UPGRADETOOL_TESTS)
  set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(${UPGRADETOOL_GTEST_SOURCES} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  foreach(library gtest gtest_main)
    target_compile_options(${library} PRIVATE -w)
    if(NOT TARGET GTest::${library})
      add_library(GTest::${library} ALIAS ${library})
    endif()
  endforeach()
endif()
