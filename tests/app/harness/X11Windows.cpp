/*
 * Looks at and acts on other programs' windows through a display connection of its own. Searches
 * walk the window tree from the root and match by title and, where asked, by owning process or its
 * ancestors, read from /proc. The ids found can then be asked to close or be copied as RGB pixels.
 * Windows may vanish at any moment, so X errors are ignored and each request's own result is
 * checked instead. Without a display, results are empty, false or 0.
 */
#include "X11Windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <fstream>
#include <sstream>

namespace x11test {

namespace {

// A window that goes away between listing and asking is normal here; Xlib's default
// handler would end the test process for it.
int IgnoreErrors(Display*, XErrorEvent*)
{
    return 0;
}

Display* Dpy(void* display)
{
    return static_cast<Display*>(display);
}

std::string Title(Display* display, Window window)
{
    const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string title;
    // The length is counted in units of four bytes, so 1024 reads at most 4096 bytes of the title.
    if (XGetWindowProperty(display, window, netName, 0, 1024, False, utf8, &type, &format, &count, &after, &data) ==
            Success &&
        data && type == utf8 && format == 8)
        title.assign(reinterpret_cast<char*>(data), count);
    if (data)
        XFree(data);
    if (!title.empty())
        return title;
    // Older programs set only WM_NAME, which XFetchName reads; it is the fallback when the UTF-8
    // title is missing or empty.
    char* name = nullptr;
    if (XFetchName(display, window, &name) && name) {
        title = name;
        XFree(name);
    }
    return title;
}

long OwnerPid(Display* display, Window window)
{
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    long pid = 0;
    // Xlib hands out format 32 values as longs, whatever the size of a long, hence the cast. A
    // window without the property yields 0.
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) == Success &&
        data && format == 32 && count == 1)
        pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
    if (data)
        XFree(data);
    return pid;
}

bool Viewable(Display* display, Window window)
{
    XWindowAttributes attributes;
    // IsViewable also requires that all ancestors are mapped, so a mapped window inside a hidden
    // one does not count.
    return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
}

// Searches depth first and goes on below windows that do not match, because a window manager may
// put a program's window inside a frame of its own. A `pid` of 0 accepts any owner.
void Collect(Display* display, Window window, const std::string& title, long pid, std::vector<WindowId>& found)
{
    if (Viewable(display, window) && Title(display, window) == title && (pid == 0 || OwnerPid(display, window) == pid))
        found.push_back(window);
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    // Fails when the window has gone meanwhile; its subtree is then left out and the search goes
    // on elsewhere.
    if (!XQueryTree(display, window, &root, &parent, &children, &count))
        return;
    for (unsigned int i = 0; i < count; ++i)
        Collect(display, children[i], title, pid, found);
    if (children)
        XFree(children);
}

// The parent of process `pid`, from /proc; 0 when it cannot be read (the process ended).
long ParentPid(long pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    // "PID (COMMAND) STATE PPID ...": the command may hold blanks and parentheses.
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    // Cutting after the last ')' copes with odd names: "42 (a) b) S 7" leaves " S 7", which gives
    // parent 7.
    std::istringstream rest(text.substr(close + 1));
    std::string state;
    long parent = 0;
    rest >> state >> parent;
    return parent;
}

bool DescendsFrom(long pid, long root)
{
    // The process itself counts as its own descendant. The walk stops at process 1 or at an
    // unreadable parent (0), and after 64 steps at the latest.
    for (int depth = 0; pid > 1 && depth < 64; ++depth, pid = ParentPid(pid))
        if (pid == root)
            return true;
    return false;
}

// The position of the lowest set bit of a colour mask, and the mask's width.
void MaskShape(unsigned long mask, int& shift, int& bits)
{
    shift = 0;
    bits = 0;
    // Mask 0xF800 is shifted 11 times to reach its lowest set bit, then has 5 bits to count.
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++shift;
    }
    while (mask & 1) {
        mask >>= 1;
        ++bits;
    }
}

uint8_t Channel(unsigned long pixel, unsigned long mask)
{
    int shift = 0, bits = 0;
    MaskShape(mask, shift, bits);
    // An empty mask would make `top` 0 and the division below fail.
    if (bits == 0)
        return 0;
    const unsigned long value = (pixel & mask) >> shift;
    const unsigned long top = (1ul << bits) - 1;
    // Stretches the channel to 0..255: with 5 bits, 31 becomes 255 and 16 becomes 16 * 255 / 31 =
    // 131.
    return static_cast<uint8_t>(value * 255 / top);
}

}  // namespace

X11Windows::X11Windows()
{
    // The handler belongs to the whole process, not to this connection, and it is not put back on
    // destruction.
    XSetErrorHandler(IgnoreErrors);
    display_ = XOpenDisplay(nullptr);
}

X11Windows::~X11Windows()
{
    if (display_)
        XCloseDisplay(Dpy(display_));
}

std::vector<WindowId> X11Windows::Find(const std::string& title, long pid) const
{
    std::vector<WindowId> found;
    if (!display_)
        return found;
    Display* display = Dpy(display_);
    XSync(display, False);
    Collect(display, DefaultRootWindow(display), title, pid, found);
    return found;
}

std::vector<WindowId> X11Windows::FindInProcessTree(const std::string& title, long root) const
{
    std::vector<WindowId> found;
    if (!display_ || root <= 0)
        return found;
    // The title search takes any owner first, since the window may belong to a program that `root`
    // started through another process.
    for (const WindowId window : Find(title, 0))
        if (DescendsFrom(OwnerPid(Dpy(display_), window), root))
            found.push_back(window);
    return found;
}

bool X11Windows::RequestClose(WindowId window) const
{
    if (!display_)
        return false;
    Display* display = Dpy(display_);
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    // The same message a window manager sends for its close button, so the program may still ask
    // the user or refuse.
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const Status sent = XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
    // Tells only that the event could be sent, not that the window closed.
    return sent != 0;
}

int X11Windows::HideToolTips(long pid) const
{
    if (!display_)
        return 0;
    Display* display = Dpy(display_);
    const Atom typeAtom = XInternAtom(display, "_NET_WM_WINDOW_TYPE", False);
    const Atom toolTip = XInternAtom(display, "_NET_WM_WINDOW_TYPE_TOOLTIP", False);
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    // Looks only at the root's direct children, where tool tips sit because window managers do not
    // normally frame them.
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return 0;
    int hidden = 0;
    for (unsigned int i = 0; i < count; ++i) {
        const Window window = children[i];
        if (!Viewable(display, window) || (pid != 0 && OwnerPid(display, window) != pid))
            continue;
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        // Reads just the first entry of the type list, so a window that names another type first
        // is left alone.
        const bool isToolTip = XGetWindowProperty(display, window, typeAtom, 0, 1, False, XA_ATOM, &type, &format,
                                                  &items, &after, &data) == Success &&
                               data && format == 32 && items == 1 &&
                               *reinterpret_cast<Atom*>(data) == toolTip;
        if (data)
            XFree(data);
        if (isToolTip) {
            XUnmapWindow(display, window);
            ++hidden;
        }
    }
    if (children)
        XFree(children);
    XSync(display, False);
    return hidden;
}

Picture X11Windows::Grab(WindowId window) const
{
    Picture picture;
    if (!display_)
        return picture;
    Display* display = Dpy(display_);
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable)
        return picture;
    // Gives null when, for example, the window has gone or lies partly off the screen; the caller
    // then gets an empty picture.
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (!image)
        return picture;
    picture.width = attributes.width;
    picture.height = attributes.height;
    picture.rgb.reserve(static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height) * 3);
    // Row by row from the top, three bytes each: pixel (x, y) starts at (y * width + x) * 3.
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            picture.rgb.push_back(Channel(pixel, image->red_mask));
            picture.rgb.push_back(Channel(pixel, image->green_mask));
            picture.rgb.push_back(Channel(pixel, image->blue_mask));
        }
    XDestroyImage(image);
    return picture;
}

}  // namespace x11test
