#include "ReportHtml.h"

#include "ReportPageAssets.h"
#include "ReportPageText.h"

namespace KelmorToolSet {

namespace {

// The page may run its own inline script and style and show data: images; it may fetch
// nothing at all, so a report opened from a mail or a stick never reaches out.
constexpr const char* kContentSecurityPolicy =
    "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; img-src data:; "
    "base-uri 'none'; form-action 'none'";

std::string Head()
{
    std::string head = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
    head += "<meta http-equiv=\"Content-Security-Policy\" content=\"";
    head += kContentSecurityPolicy;
    head += "\">\n<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
    head += "<title>Line report</title>\n<style>\n";
    head += ReportPageStyle();
    head += "</style>\n</head>\n";
    return head;
}

std::string Script(std::string_view text)
{
    return "<script>\n" + ScriptElementText(text) + "\n</script>\n";
}

}  // namespace

std::string ReportHtml(const nlohmann::json& document)
{
    // The body is drawn by the page's script from the document itself, so the page shows
    // exactly the figures the JSON report holds.
    std::string page = Head();
    page += "<body>\n<noscript>This report is drawn by its own script: open it in a browser with "
            "scripts allowed.</noscript>\n<main id=\"report\"></main>\n";
    page += "<script type=\"application/json\" id=\"report-data\">";
    page += JsonElementText(document);
    page += "</script>\n";
    page += Script(ChartLibraryScript());
    page += Script(ReportPageScript());
    page += "</body>\n</html>\n";
    return page;
}

}  // namespace KelmorToolSet
