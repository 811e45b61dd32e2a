#pragma once
// Text made safe to stand inside the report page's <script> elements. Whatever the text
// holds, the element ends only where the page ends it.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace KelmorToolSet {

// A script's text with every "</script" (any case) written "<\/script" and every "<!--"
// written "<\!--"; both mean the same to the script and nothing to the HTML parser.
std::string ScriptElementText(std::string_view script);

// The document as the text of a <script type="application/json"> element: every "<" written
// \u003c, so no string in it can end the element or open a comment, and bytes that are not
// UTF-8 replaced (they come from receivers) rather than refused.
std::string JsonElementText(const nlohmann::json& document);

}  // namespace KelmorToolSet
