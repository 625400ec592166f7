#pragma once
// The top-level windows of the test's display, as the window system sees them.

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quillon_configurator::testing {

struct TopLevel {
    Window id = 0;
    std::string title;
    bool viewable = false;
    long pid = 0;  // of the process that made the window, when it says so
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const TopLevel&) const = default;
};

class XDisplay {
  public:
    // Windows of other processes come and go between two requests: such errors are ignored.
    XDisplay() : d_(XOpenDisplay(nullptr)) {
        XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
    }
    ~XDisplay() {
        if (d_ != nullptr) XCloseDisplay(d_);
    }
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;
    explicit operator bool() const { return d_ != nullptr; }

    std::vector<TopLevel> windows() {
        std::vector<TopLevel> out;
        Window root = DefaultRootWindow(d_), parent = 0, *children = nullptr;
        unsigned count = 0;
        XSync(d_, False);
        if (!XQueryTree(d_, root, &root, &parent, &children, &count)) return out;
        for (unsigned i = 0; i < count; ++i) {
            TopLevel t;
            t.id = children[i];
            t.title = title(children[i]);
            t.pid = pid(children[i]);
            XWindowAttributes a;
            if (XGetWindowAttributes(d_, children[i], &a)) {
                t.viewable = a.map_state == IsViewable;
                t.x = a.x, t.y = a.y, t.width = a.width, t.height = a.height;
            }
            if (!t.title.empty()) out.push_back(t);
        }
        if (children != nullptr) XFree(children);
        return out;
    }

    /// The viewable window with exactly this title, of the process `owner` when given.
    std::optional<TopLevel> find(const std::string& wanted, long owner = 0) {
        for (const auto& w : windows()) {
            if (w.viewable && w.title == wanted && (owner == 0 || w.pid == owner)) return w;
        }
        return std::nullopt;
    }

    /// Asks the window to close, as a window manager's close button does.
    void request_close(Window w) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = XInternAtom(d_, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = static_cast<long>(XInternAtom(d_, "WM_DELETE_WINDOW", False));
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(d_, w, False, NoEventMask, &e);
        XFlush(d_);
    }

    /// Puts the window above the others.
    void raise(Window w) {
        XRaiseWindow(d_, w);
        XSync(d_, False);
    }

    /// Gives the window the keyboard, as a click on it would with a window manager.
    void focus(Window w) {
        XRaiseWindow(d_, w);
        XSetInputFocus(d_, w, RevertToParent, CurrentTime);
        XSync(d_, False);
    }

    /// Whether `w` has the keyboard focus.
    bool has_focus(Window w) {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(d_, &focus, &revert);
        return focus == w;
    }

    /// Key input through the input extension goes to whichever window has the focus, for every
    /// test on the display: tests take turns (a lock file per display) to focus a window and
    /// type into it. Empty when the turn did not come within `bound`.
    class InputTurn {
      public:
        InputTurn(const std::string& display, std::chrono::milliseconds bound) {
            std::string name;
            for (const char c : display)
                name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
            fd_ = ::open(("/tmp/.quillon-test-input-" + name).c_str(), O_CREAT | O_RDWR | O_CLOEXEC,
                         0666);
            const auto deadline = std::chrono::steady_clock::now() + bound;
            while (fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
                if (std::chrono::steady_clock::now() > deadline) {
                    ::close(fd_);
                    fd_ = -1;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(25));
            }
        }
        ~InputTurn() {
            if (fd_ >= 0) ::close(fd_);
        }
        InputTurn(const InputTurn&) = delete;
        InputTurn& operator=(const InputTurn&) = delete;
        explicit operator bool() const { return fd_ >= 0; }

      private:
        int fd_ = -1;
    };
    std::unique_ptr<InputTurn> input_turn(
        std::chrono::milliseconds bound = std::chrono::seconds(60)) {
        return std::make_unique<InputTurn>(DisplayString(d_), bound);
    }

    /// Presses the keys in order and releases them in reverse, through the input extension
    /// (so the toolkit sees real key events), e.g. {XK_Control_L, XK_a}. With `only`, nothing
    /// is pressed unless that window has the focus; false then.
    bool chord(const std::vector<KeySym>& keys, Window only = 0) {
        if (only != 0 && !has_focus(only)) return false;
        for (const KeySym k : keys)
            XTestFakeKeyEvent(d_, XKeysymToKeycode(d_, k), True, CurrentTime);
        for (auto it = keys.rbegin(); it != keys.rend(); ++it)
            XTestFakeKeyEvent(d_, XKeysymToKeycode(d_, *it), False, CurrentTime);
        XSync(d_, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        return true;
    }

    /// Types printable ASCII text on the focused window, with Shift where the keyboard map
    /// needs it. With `only`, it stops (false) at the first key that window would not get.
    bool type(const std::string& text, Window only = 0) {
        for (const char c : text) {
            const KeySym sym =
                c == ' ' ? XK_space : static_cast<KeySym>(static_cast<unsigned char>(c));
            const KeyCode code = XKeysymToKeycode(d_, sym);
            if (code == 0) continue;
            if (only != 0 && !has_focus(only)) return false;
            const bool shift = XkbKeycodeToKeysym(d_, code, 0, 0) != sym;
            if (shift) XTestFakeKeyEvent(d_, XKeysymToKeycode(d_, XK_Shift_L), True, CurrentTime);
            XTestFakeKeyEvent(d_, code, True, CurrentTime);
            XTestFakeKeyEvent(d_, code, False, CurrentTime);
            if (shift) XTestFakeKeyEvent(d_, XKeysymToKeycode(d_, XK_Shift_L), False, CurrentTime);
            XSync(d_, False);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

  private:
    long pid(Window w) {
        Atom type = 0;
        int format = 0;
        unsigned long n = 0, after = 0;
        unsigned char* data = nullptr;
        long out = 0;
        if (XGetWindowProperty(d_, w, XInternAtom(d_, "_NET_WM_PID", False), 0, 1, False,
                               XA_CARDINAL, &type, &format, &n, &after, &data) == Success &&
            data != nullptr) {
            if (n == 1) out = *reinterpret_cast<long*>(data);
            XFree(data);
        }
        return out;
    }

    std::string title(Window w) {
        Atom type = 0;
        int format = 0;
        unsigned long n = 0, after = 0;
        unsigned char* data = nullptr;
        std::string out;
        if (XGetWindowProperty(d_, w, XInternAtom(d_, "_NET_WM_NAME", False), 0, 1024, False,
                               XInternAtom(d_, "UTF8_STRING", False), &type, &format, &n, &after,
                               &data) == Success &&
            data != nullptr) {
            out.assign(reinterpret_cast<char*>(data), n);
            XFree(data);
        }
        return out;
    }

    ::Display* d_;
};

}  // namespace quillon_configurator::testing
