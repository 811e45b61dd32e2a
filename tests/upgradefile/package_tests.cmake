# Packages: our strict reader against the serialization library's own text_iarchive.
upgradetool_test(test_package
  SOURCES test_package.cpp BoostOracle.cpp PackageFixture.cpp
  LIBS upgradefile Boost::serialization)
# The stored package fixtures live with the other data files under tests/data.
target_compile_definitions(test_package PRIVATE PACKAGE_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data")
