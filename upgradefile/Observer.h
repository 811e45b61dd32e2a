#pragma once
// Listener for line events and file list changes. Lines report text and events to their
// observers on the GUI (or front end) thread; the file list calls OnListChanged.
#include <cstdint>
#include <string>

namespace KelmorToolSet {

class Observer {
public:
    virtual void OnText(int32_t line, const std::string& text) = 0;
    virtual void OnEvent(int32_t line, int32_t code, int32_t value) = 0;
    virtual void OnListChanged() = 0;
    virtual ~Observer() = default;
};

}  // namespace KelmorToolSet
