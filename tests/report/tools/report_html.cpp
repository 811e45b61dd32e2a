// report-html IN.json OUT.html: the line report's page drawn from a report document, the
// way `upgradectl report --html` writes it, without a store behind it.
#include <fstream>
#include <iostream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "report/ReportHtml.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: report-html DOCUMENT.json PAGE.html\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    nlohmann::json document;
    try {
        document = nlohmann::json::parse(text.str());
    } catch (const std::exception& error) {
        std::cerr << "report-html: " << argv[1] << ": " << error.what() << "\n";
        return 1;
    }
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << KelmorToolSet::ReportHtml(document);
    if (!out.flush()) {
        std::cerr << "report-html: cannot write " << argv[2] << "\n";
        return 1;
    }
    return 0;
}
