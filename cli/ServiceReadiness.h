#pragma once
// When upgradectl station tells a service manager it is ready: once every port has opened
// and the records store takes rows. Until then it says, once per change, what it waits for.
// Used on the station loop's thread.
#include <string>

#include "station/Station.h"

namespace KelmorToolSet {
class RecordWriter;
}

namespace upgradectl {

class ServiceReadiness {
public:
    // A look at the station (call after every look at the lines); `writer` may be null.
    void Look(const KelmorToolSet::Station& station, const KelmorToolSet::RecordWriter* writer);

private:
    bool readySaid_ = false;
    std::string statusSaid_;
};

}  // namespace upgradectl
