#pragma once
// The forced-upgrade flag: one process-wide atomic bool, true from the start and never
// cleared by this system. The .rs232 reader sets it; line threads read it when they answer
// a download request; the window owns the setting but nothing below it depends on the window.

namespace KelmorToolSet {

void SetForceUpgrade(bool forced);
bool GetForceUpgrade();

}  // namespace KelmorToolSet
