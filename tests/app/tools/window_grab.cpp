// window-grab: waits for a window with a given title on the X display and saves what it shows
// as a PNG, optionally only once a colour has appeared in it (a progress bar under way), and
// with --close then asks the window to close as its close button would (also without --out,
// to close a program's window from a script; the program itself may run under Wine). With
// --gone it waits instead until no window with the title is left.
// Tool tips of the program are taken down first: a virtual display's pointer rests in the
// middle of the screen, where a centred window opens, and its tip would cover the window.
// Exit 0: saved (and asked to close), or gone; 1: the window or the colour did not come (or go)
// in time, or the file could not be written; 2: usage.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <wx/image.h>
#include <wx/init.h>

#include "harness/X11Windows.h"

namespace {

struct Options {
    std::string title;
    long pid = 0;
    std::string out;
    bool close = false;
    bool gone = false;
    bool waitForColour = false;
    unsigned char colour[3] = {0, 0, 0};
    int run = 1;        // consecutive pixels of the colour on one row
    double timeout = 60;
};

int Usage()
{
    std::fprintf(stderr,
                 "usage: window-grab --title TITLE [--out FILE.png] [--close | --gone] [--pid PID] "
                 "[--colour R,G,B [--run N]] [--timeout SECONDS]\n");
    return 2;
}

bool ParseColour(const char* text, unsigned char colour[3])
{
    unsigned r = 0, g = 0, b = 0;
    if (std::sscanf(text, "%u,%u,%u", &r, &g, &b) != 3 || r > 255 || g > 255 || b > 255)
        return false;
    colour[0] = static_cast<unsigned char>(r);
    colour[1] = static_cast<unsigned char>(g);
    colour[2] = static_cast<unsigned char>(b);
    return true;
}

bool Parse(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--close" || name == "--gone") {
            (name == "--close" ? options.close : options.gone) = true;
            continue;
        }
        if (i + 1 >= argc)
            return false;
        const char* value = argv[++i];
        if (name == "--title")
            options.title = value;
        else if (name == "--out")
            options.out = value;
        else if (name == "--pid")
            options.pid = std::atol(value);
        else if (name == "--colour") {
            if (!ParseColour(value, options.colour))
                return false;
            options.waitForColour = true;
        } else if (name == "--run")
            options.run = std::max(1, std::atoi(value));
        else if (name == "--timeout")
            options.timeout = std::atof(value);
        else
            return false;
    }
    return !options.title.empty() && (!options.out.empty() || options.close || options.gone);
}

bool ShowsColour(const x11test::Picture& picture, const Options& options)
{
    for (int y = 0; y < picture.height; ++y) {
        int length = 0;
        for (int x = 0; x < picture.width; ++x) {
            const uint8_t* pixel = &picture.rgb[(static_cast<std::size_t>(y) * picture.width + x) * 3];
            length = std::memcmp(pixel, options.colour, 3) == 0 ? length + 1 : 0;
            if (length >= options.run)
                return true;
        }
    }
    return false;
}

bool SavePng(const x11test::Picture& picture, const std::string& path)
{
    wxImage image(picture.width, picture.height, false);
    std::memcpy(image.GetData(), picture.rgb.data(), picture.rgb.size());
    return image.SaveFile(wxString::FromUTF8(path), wxBITMAP_TYPE_PNG);
}

template <typename TimePoint>
int AwaitGone(const x11test::X11Windows& windows, const Options& options, TimePoint end)
{
    while (!windows.Find(options.title, options.pid).empty()) {
        if (std::chrono::steady_clock::now() >= end) {
            std::fprintf(stderr, "window-grab: \"%s\" still there after %.0f s\n", options.title.c_str(),
                         options.timeout);
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!Parse(argc, argv, options))
        return Usage();
    wxInitializer toolkit;
    if (!toolkit.IsOk())
        return 1;
    wxImage::AddHandler(new wxPNGHandler);

    x11test::X11Windows windows;
    if (!windows.Connected()) {
        std::fprintf(stderr, "window-grab: cannot connect to the display\n");
        return 1;
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(options.timeout);
    if (options.gone)
        return AwaitGone(windows, options, end);
    while (std::chrono::steady_clock::now() < end) {
        if (windows.HideToolTips(options.pid) > 0) {
            // Let the window redraw what the tip covered before looking again.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            continue;
        }
        for (const x11test::WindowId window : windows.Find(options.title, options.pid)) {
            const x11test::Picture picture = windows.Grab(window);
            if (picture.width == 0 || (options.waitForColour && !ShowsColour(picture, options)))
                continue;
            if (!options.out.empty() && !SavePng(picture, options.out)) {
                std::fprintf(stderr, "window-grab: cannot write %s\n", options.out.c_str());
                return 1;
            }
            if (options.close && !windows.RequestClose(window)) {
                std::fprintf(stderr, "window-grab: cannot ask \"%s\" to close\n", options.title.c_str());
                return 1;
            }
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::fprintf(stderr, "window-grab: no window \"%s\"%s within %.0f s\n", options.title.c_str(),
                 options.waitForColour ? " showing the colour" : "", options.timeout);
    return 1;
}
