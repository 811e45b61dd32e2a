#pragma once
// What a barcode scanner types at a station: a line that is a port's label chooses that port,
// the next line is the code of the next unit on it. With one port the label may be left out.
// Used on the front end's thread.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace KelmorToolSet {

struct ScanOutcome {
    enum class Kind {
        Nothing,     // an empty line
        PortChosen,  // a label: the next code is for `line`
        Code,        // `code` is for the next unit on `line`
        NoPort,      // a code with no port chosen, on a station of several ports
    };
    Kind kind = Kind::Nothing;
    int32_t line = -1;
    std::string code;
};

class ScanInput {
public:
    // `labels`: each line's label, in line order (empty for a port without one).
    explicit ScanInput(std::vector<std::string> labels);
    // One line as scanned, its line end and surrounding blanks ignored.
    ScanOutcome Take(const std::string& scanned);

private:
    std::optional<int32_t> LineLabelled(const std::string& text) const;

    std::vector<std::string> labels_;
    std::optional<int32_t> chosen_;
};

}  // namespace KelmorToolSet
