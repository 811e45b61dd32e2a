# The report page carries its chart library, its own script and its style inside the program,
# so the page written from it opens with no network and no file beside it. The chart library
# is Debian's libjs-chart.js on the build host: read when the report library is built and
# turned into byte arrays in a generated source file (arrays, not string literals, so no
# compiler's literal limit is met; the MinGW cross build compiles the same file).
#
# Included from report/CMakeLists.txt, it finds the files and adds the generated source to
# `report`; run with `cmake -P` (by that build step) it writes the source.

if(CMAKE_SCRIPT_MODE_FILE)
  # One array of unsigned bytes, 16 to a line, ending in a zero no one counts.
  function(report_page_array name path out)
    file(READ "${path}" hex HEX)
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)"
           "\\1\n" bytes "${bytes}")
    set(${out} "const unsigned char ${name}[] = {\n${bytes}0x00};\n" PARENT_SCOPE)
  endfunction()

  report_page_array(kChartLibrary "${CHART_LIBRARY}" chart)
  report_page_array(kPageScript "${PAGE_SCRIPT}" script)
  report_page_array(kPageStyle "${PAGE_STYLE}" style)
  set(source "// Generated when the report library is built, from:\n")
  string(APPEND source "//   ${CHART_LIBRARY}\n//   ${PAGE_SCRIPT}\n//   ${PAGE_STYLE}\n")
  string(APPEND source "#include \"report/ReportPageAssets.h\"\n\nnamespace KelmorToolSet {\n\nnamespace {\n\n")
  string(APPEND source "${chart}\n${script}\n${style}\n")
  string(APPEND source "std::string_view Text(const unsigned char* bytes, std::size_t size)\n{\n")
  string(APPEND source "    return {reinterpret_cast<const char*>(bytes), size - 1};\n}\n\n}  // namespace\n\n")
  string(APPEND source "std::string_view ChartLibraryScript() { return Text(kChartLibrary, sizeof kChartLibrary); }\n")
  string(APPEND source "std::string_view ReportPageScript() { return Text(kPageScript, sizeof kPageScript); }\n")
  string(APPEND source "std::string_view ReportPageStyle() { return Text(kPageStyle, sizeof kPageStyle); }\n\n")
  string(APPEND source "}  // namespace KelmorToolSet\n")
  file(WRITE "${OUTPUT}" "${source}")
  return()
endif()

# The host's copy even in a cross build: the library is text for the page, not code to link.
find_file(UPGRADETOOL_CHART_LIBRARY chart.min.js
          PATHS /usr/share/javascript/chart.js
          NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT UPGRADETOOL_CHART_LIBRARY OR NOT EXISTS "${UPGRADETOOL_CHART_LIBRARY}")
  message(FATAL_ERROR "The line report's HTML page needs Chart.js from the Debian package "
                      "libjs-chart.js (/usr/share/javascript/chart.js/chart.min.js), which is not "
                      "installed: apt-get install libjs-chart.js (scripts/setup installs it)")
endif()

set(report_page_script ${CMAKE_CURRENT_LIST_DIR}/html/report.js)
set(report_page_style ${CMAKE_CURRENT_LIST_DIR}/html/report.css)
set(report_page_assets ${CMAKE_CURRENT_BINARY_DIR}/ReportPageAssets.cpp)
add_custom_command(
  OUTPUT ${report_page_assets}
  COMMAND ${CMAKE_COMMAND}
          -DCHART_LIBRARY=${UPGRADETOOL_CHART_LIBRARY}
          -DPAGE_SCRIPT=${report_page_script}
          -DPAGE_STYLE=${report_page_style}
          -DOUTPUT=${report_page_assets}
          -P ${CMAKE_CURRENT_LIST_FILE}
  DEPENDS ${UPGRADETOOL_CHART_LIBRARY} ${report_page_script} ${report_page_style} ${CMAKE_CURRENT_LIST_FILE}
  COMMENT "Embedding the chart library and the report page's script and style"
  VERBATIM)
target_sources(report PRIVATE ${report_page_assets})
