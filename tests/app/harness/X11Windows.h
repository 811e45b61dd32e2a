#pragma once
// The windows of another program on the X display the tests run on: found by their owner
// and title, asked to close as a title bar's close box would, and read back as pixels. The
// X headers stay inside the .cpp: their macros (Status, None, ...) clash with other code.
#include <cstdint>
#include <string>
#include <vector>

namespace x11test {

using WindowId = unsigned long;

// One RGB picture, row by row, three bytes a pixel.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
};

class X11Windows {
public:
    // Connects to the display named by DISPLAY; Connected() is false when there is none.
    X11Windows();
    ~X11Windows();
    X11Windows(const X11Windows&) = delete;
    X11Windows& operator=(const X11Windows&) = delete;

    bool Connected() const { return display_ != nullptr; }
    // Viewable windows titled exactly `title`, of process `pid` (0: of any process). Windows
    // of other programs on the same display (tests run side by side) are not confused with it.
    std::vector<WindowId> Find(const std::string& title, long pid = 0) const;
    // Viewable windows titled exactly `title` of process `root` or of any process it started,
    // however deep (a script that starts the program): only what a test's own child made.
    std::vector<WindowId> FindInProcessTree(const std::string& title, long root) const;
    // Sends WM_DELETE_WINDOW. There is no window manager under Xvfb to turn a click on a
    // close box into one, so this plays its part.
    bool RequestClose(WindowId window) const;
    // The window's pixels as shown; empty when it cannot be read (closed meanwhile).
    Picture Grab(WindowId window) const;
    // Takes down the tool tips of process `pid` (0: of any process) that are showing; how
    // many there were. The window under them is exposed and redraws itself.
    int HideToolTips(long pid = 0) const;

private:
    void* display_ = nullptr;
};

}  // namespace x11test
