/*
 * Cuts a spec at its first equals sign; "=/dev/ttyS0", with nothing before the sign, stays whole
 * as a name without a label.
 */
#include "PortLabel.h"

namespace KelmorToolSet {

LabelledPort SplitPortLabel(const std::string& spec)
{
    const std::size_t equals = spec.find('=');
    if (equals == std::string::npos || equals == 0)
        return {"", spec};
    const std::string label = spec.substr(0, equals);
    if (label.find_first_of("/:") != std::string::npos)
        return {"", spec};
    return {label, spec.substr(equals + 1)};
}

}  // namespace KelmorToolSet
