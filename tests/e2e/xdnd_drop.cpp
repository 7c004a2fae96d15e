// xdnd_drop: drops files on an X window as a file manager does, through the XDND protocol, so the
// end-to-end tests can drop without a file manager.
//
//   xdnd_drop (--window ID | --name TEXT) [--timeout SECONDS] FILE...
//
// --window takes the window's id (decimal or 0x hex, as xdotool and xwininfo print it); --name the
// first window whose name (WM_NAME or _NET_WM_NAME) contains TEXT and that accepts drops (XdndAware).
// The files go as a text/uri-list of file URIs (relative names made absolute, bytes outside the
// unreserved set percent-escaped). The drop goes to the window's centre: XdndEnter, XdndPosition, the
// target's XdndStatus, XdndDrop, the selection request answered with the list, XdndFinished. Exit 0
// once the target says the drop is finished and accepted; 1 with the step that failed (no answer
// within the time-out, a refusal, a window that takes no drops); 2 for a wrong command line.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <limits.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void Fail(const std::string& text) {
    std::fprintf(stderr, "xdnd_drop: %s\n", text.c_str());
    std::exit(1);
}

std::string FileUri(const std::string& name) {
    std::string path = name;
    if (path.empty() || path[0] != '/') {
        char cwd[PATH_MAX];
        if (!getcwd(cwd, sizeof cwd)) Fail("cannot read the current folder");
        path = std::string(cwd) + "/" + path;
    }
    static const char hex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (unsigned char c : path) {
        // The byte is unsigned so that isalnum gets a value it accepts and the shifts below give
        // indexes 0 to 15. A space (0x20) becomes %20, and the byte 0xC3 becomes %C3. Slashes stay
        // as they are because they separate the folders.
        if (std::isalnum(c) || std::strchr("/-._~", c)) {
            uri += char(c);
        } else {
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 15];
        }
    }
    return uri;
}

struct Atoms {
    Atom Aware, Enter, Position, StatusMessage, Drop, Finished, Leave, Selection, ActionCopy, UriList, Targets, NetName,
        Utf8;
};

// Prefers the UTF-8 _NET_WM_NAME and falls back to WM_NAME when that is absent, empty or of
// another type. The length 1024 counts 32-bit units, so at most 4096 bytes of the name are read.
// Returns an empty string when the window has neither name.
std::string WindowName(Display* d, Window w, const Atoms& a) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string name;
    if (XGetWindowProperty(d, w, a.NetName, 0, 1024, False, a.Utf8, &type, &format, &count, &after, &data) == Success &&
        data && format == 8)
        name.assign(reinterpret_cast<char*>(data), count);
    if (data) XFree(data);
    if (!name.empty()) return name;
    char* fetched = nullptr;
    if (XFetchName(d, w, &fetched) && fetched) {
        name = fetched;
        XFree(fetched);
    }
    return name;
}

// The XDND version the window speaks, 0 when it takes no drops.
long AwareVersion(Display* d, Window w, const Atoms& a) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    long version = 0;
    // Xlib hands out format 32 items as C longs, even where a long has 64 bits, hence the read
    // through unsigned long. A property of another type or length leaves the version at 0.
    if (XGetWindowProperty(d, w, a.Aware, 0, 1, False, XA_ATOM, &type, &format, &count, &after, &data) == Success &&
        data && count == 1 && format == 32)
        version = long(*reinterpret_cast<unsigned long*>(data));
    if (data) XFree(data);
    return version;
}

// Walks the window tree depth first with an explicit stack. XQueryTree lists children from bottom
// to top and the last one pushed is popped first, so among siblings the topmost window is tried
// first.
Window FindByName(Display* d, Window root, const std::string& text, const Atoms& a) {
    std::vector<Window> pending{root};
    while (!pending.empty()) {
        const Window w = pending.back();
        pending.pop_back();
        // Awareness is tested before the name, so names are fetched only for windows that announce
        // XdndAware.
        if (w != root && AwareVersion(d, w, a) > 0 && WindowName(d, w, a).find(text) != std::string::npos) return w;
        Window rootReturn, parent, *children = nullptr;
        unsigned count = 0;
        if (XQueryTree(d, w, &rootReturn, &parent, &children, &count)) {
            for (unsigned i = 0; i < count; ++i) pending.push_back(children[i]);
            if (children) XFree(children);
        }
    }
    return None;
}

// Waits for an event `wanted` accepts, up to `deadline`; every selection request is answered meanwhile
// by `answer`. False at the deadline.
bool WaitFor(Display* d, Clock::time_point deadline, const std::function<bool(const XEvent&)>& wanted,
             const std::function<void(const XSelectionRequestEvent&)>& answer) {
    for (;;) {
        // The queue is emptied before sleeping: Xlib may already have read events from the socket,
        // and poll would not wake for those. XPending also flushes requests still waiting to go
        // out.
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type == SelectionRequest) answer(e.xselectionrequest);
            // An event that is not wanted is gone for good, so the waits must follow the order of
            // the protocol: an XdndFinished that arrives during the wait for XdndStatus is not
            // seen again.
            if (wanted(e)) return true;
        }
        // Rounded up, so that 0.4 ms left means a poll of 1 ms and not an early time-out.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd p{ConnectionNumber(d), POLLIN, 0};
        // The result is not needed: after data, a time-out or a signal the loop looks at the queue
        // and the clock again.
        poll(&p, 1, int(left));
    }
}

// Sends one XDND message; callers put the source window in l0, by which the target knows whom to
// answer. With an empty event mask the server delivers it to the client that created the window.
void SendClient(Display* d, Window target, Atom type, long l0, long l1, long l2, long l3, long l4) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.display = d;
    e.xclient.window = target;
    e.xclient.message_type = type;
    e.xclient.format = 32;
    long* l = e.xclient.data.l;
    l[0] = l0, l[1] = l1, l[2] = l2, l[3] = l3, l[4] = l4;
    XSendEvent(d, target, False, NoEventMask, &e);
    // The XdndLeave sent just before Fail relies on this flush, because exiting the process does
    // not send what Xlib still buffers.
    XFlush(d);
}

}  // namespace

int main(int argc, char** argv) {
    std::string windowId, name;
    double timeoutSeconds = 5;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if ((arg == "--window" || arg == "--name" || arg == "--timeout") && i + 1 < argc) {
            if (arg == "--window") windowId = argv[++i];
            else if (arg == "--name") name = argv[++i];
            else timeoutSeconds = std::atof(argv[++i]);
        } else if (!arg.empty() && arg[0] != '-') {
            files.push_back(arg);
        } else {
            // An unknown option, an option without its value or an empty argument ends up here;
            // the emptied list makes the check below print the usage. A file whose name starts
            // with a dash has to be given as ./-name.
            files.clear();
            break;
        }
    }
    // The two empty() results are equal when both or neither of --window and --name were given.
    // The negated comparison also rejects NaN, and atof gives 0 for text that is no number.
    if (files.empty() || windowId.empty() == name.empty() || !(timeoutSeconds > 0)) {
        std::fputs("usage: xdnd_drop (--window ID | --name TEXT) [--timeout SECONDS] FILE...\n", stderr);
        return 2;
    }

    Display* d = XOpenDisplay(nullptr);
    if (!d) Fail("cannot open the display (is DISPLAY set?)");
    Atoms a{};
    a.Aware = XInternAtom(d, "XdndAware", False);
    a.Enter = XInternAtom(d, "XdndEnter", False);
    a.Position = XInternAtom(d, "XdndPosition", False);
    a.StatusMessage = XInternAtom(d, "XdndStatus", False);
    a.Drop = XInternAtom(d, "XdndDrop", False);
    a.Finished = XInternAtom(d, "XdndFinished", False);
    a.Leave = XInternAtom(d, "XdndLeave", False);
    a.Selection = XInternAtom(d, "XdndSelection", False);
    a.ActionCopy = XInternAtom(d, "XdndActionCopy", False);
    a.UriList = XInternAtom(d, "text/uri-list", False);
    a.Targets = XInternAtom(d, "TARGETS", False);
    a.NetName = XInternAtom(d, "_NET_WM_NAME", False);
    a.Utf8 = XInternAtom(d, "UTF8_STRING", False);
    const Window root = DefaultRootWindow(d);

    Window target = None;
    if (!windowId.empty()) {
        char* end = nullptr;
        // Base 0 takes decimal and 0x hex, and reads a leading 0 as octal. With "12ab" the parse
        // stops at the a, so *end is not zero and the id is refused.
        target = Window(std::strtoul(windowId.c_str(), &end, 0));
        if (!end || *end || target == None) Fail("not a window id: " + windowId);
    } else {
        target = FindByName(d, root, name, a);
        if (target == None) Fail("no window named \"" + name + "\" that takes drops");
    }
    // Both sides must speak the same version, so the lower one counts: a target at 4 gives 4, one
    // at 6 gives 5. A window without the property gives 0 and fails the next check.
    const long version = std::min(AwareVersion(d, target, a), 5L);
    if (version < 3) Fail("window " + std::to_string(target) + " takes no drops (XdndAware " + std::to_string(version) + ")");
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(d, target, &attributes)) Fail("no window " + std::to_string(target));
    int x = 0, y = 0;
    Window child;
    // XdndPosition carries root coordinates, so the centre is translated: in an 800x600 window the
    // point (400, 300) plus the window's place on the root. The call insists on an output for the
    // child, which is not used.
    XTranslateCoordinates(d, target, root, attributes.width / 2, attributes.height / 2, &x, &y, &child);

    std::string list;
    for (const std::string& f : files) list += FileUri(f) + "\r\n";

    // The source: a window of our own that is never shown; a property change gives a server time.
    const Window source = XCreateSimpleWindow(d, root, 0, 0, 1, 1, 0, 0, 0);
    // Must come before the property change, or the server would not report it to us.
    XSelectInput(d, source, PropertyChangeMask);
    // Appending no items leaves the property's content empty but still causes a PropertyNotify,
    // and that event carries the server's time.
    XChangeProperty(d, source, a.Targets, XA_ATOM, 32, PropModeAppend, nullptr, 0);
    XFlush(d);
    // One deadline covers all three waits: if the status takes 4 of 5 seconds, 1 second is left
    // for the rest.
    const auto deadline = Clock::now() + std::chrono::milliseconds(long(timeoutSeconds * 1000));
    Time now = CurrentTime;
    auto ignore = [](const XSelectionRequestEvent&) {};
    if (!WaitFor(d, deadline, [&](const XEvent& e) {
            if (e.type != PropertyNotify || e.xproperty.window != source) return false;
            now = e.xproperty.time;
            return true;
        }, ignore))
        Fail("the X server gave no time stamp");
    XSetSelectionOwner(d, a.Selection, source, now);
    // XSetSelectionOwner reports no failure, and the server ignores a request with an outdated
    // time, so the ownership is read back.
    if (XGetSelectionOwner(d, a.Selection) != source) Fail("cannot own XdndSelection");

    // Counts only deliveries of the file list; a target that merely asks for TARGETS has not taken
    // the files.
    int requests = 0;
    auto answer = [&](const XSelectionRequestEvent& r) {
        XEvent reply{};
        reply.xselection.type = SelectionNotify;
        reply.xselection.display = d;
        reply.xselection.requestor = r.requestor;
        reply.xselection.selection = r.selection;
        reply.xselection.target = r.target;
        reply.xselection.time = r.time;
        // None tells the requestor that the conversion was refused; it stays so unless a branch
        // below has stored data.
        reply.xselection.property = None;
        // Obsolete clients may leave the property as None; by convention the target atom then
        // names it.
        const Atom property = r.property != None ? r.property : r.target;
        if (r.selection == a.Selection && r.target == a.UriList) {
            XChangeProperty(d, r.requestor, property, a.UriList, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(list.data()), int(list.size()));
            reply.xselection.property = property;
            ++requests;
        } else if (r.selection == a.Selection && r.target == a.Targets) {
            const Atom offered[] = {a.Targets, a.UriList};
            XChangeProperty(d, r.requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(offered), 2);
            reply.xselection.property = property;
        }
        // Sent after the property is written, so the data is there when the requestor reads it.
        XSendEvent(d, r.requestor, False, NoEventMask, &reply);
        XFlush(d);
    };
    auto fromTarget = [&](const XEvent& e, Atom type) {
        return e.type == ClientMessage && e.xclient.message_type == type && Window(e.xclient.data.l[0]) == target;
    };

    // The version sits in the top byte: 5 gives 0x05000000. The lowest bit stays 0, which says
    // that the types are all in the last three longs; here there is just one.
    SendClient(d, target, a.Enter, long(source), version << 24, long(a.UriList), 0, 0);
    // x goes in the upper 16 bits and y in the lower: (400, 300) is packed as 0x0190012C. The mask
    // keeps a negative y from spilling into x.
    SendClient(d, target, a.Position, long(source), 0, (long(x) << 16) | (long(y) & 0xFFFF), long(now),
               long(a.ActionCopy));
    XEvent status{};
    // The comma expression keeps a copy of the matching event for the check after the wait. A
    // target may already ask for the list here, while the drag hovers, and that request counts
    // too.
    if (!WaitFor(d, deadline, [&](const XEvent& e) { return fromTarget(e, a.StatusMessage) && (status = e, true); }, answer))
        Fail("no XdndStatus from window " + std::to_string(target) + " within the time-out");
    if ((status.xclient.data.l[1] & 1) == 0) {
        // Ends the drag for the target, which otherwise would still be waiting for a drop or a
        // further position.
        SendClient(d, target, a.Leave, long(source), 0, 0, 0, 0);
        Fail("window " + std::to_string(target) + " refuses the drop of text/uri-list");
    }
    SendClient(d, target, a.Drop, long(source), 0, long(now), 0, 0);
    XEvent finished{};
    if (!WaitFor(d, deadline, [&](const XEvent& e) { return fromTarget(e, a.Finished) && (finished = e, true); }, answer))
        Fail(requests == 0 ? "the window never asked for the files after XdndDrop"
                           : "no XdndFinished after the files were handed over");
    // The accepted bit exists only from version 5 on; an older target is judged only by whether it
    // asked for the list.
    if (version >= 5 && (finished.xclient.data.l[1] & 1) == 0) Fail("the window did not accept the drop");
    if (requests == 0) Fail("the window finished the drop without asking for the files");
    std::printf("dropped %zu files on window 0x%lx\n", files.size(), target);
    XDestroyWindow(d, source);
    XCloseDisplay(d);
    return 0;
}
