#pragma once
// What the report page carries inside itself, built into the program from files read when the
// report library is built (report/EmbedChartLibrary.cmake): the chart library as the build
// host's libjs-chart.js has it, and the page's own script and style from report/html/.
// Raw text: whoever puts it into a page makes it safe there (ReportPageText.h).
#include <string_view>

namespace KelmorToolSet {

std::string_view ChartLibraryScript();
std::string_view ReportPageScript();
std::string_view ReportPageStyle();

}  // namespace KelmorToolSet
