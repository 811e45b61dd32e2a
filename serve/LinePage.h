#pragma once
// The line page: one tile per slot (its name large, the state's word in its colour, the
// unit's percent and id, the counts), the totals and units per hour, drawn by its script from
// /api/line and kept up to date from /api/events without reloading. It asks nothing of any
// other origin (the server sends it with a policy that forbids it) and writes every text from
// the station as text, never as markup. With a token, it asks for it once (kept for the
// browser tab only) and sends it with every request; nothing on it changes the station.
#include <string>

namespace KelmorToolSet {

const std::string& LinePageHtml();
const std::string& LinePageScript();
const std::string& LinePageStyle();

}  // namespace KelmorToolSet
