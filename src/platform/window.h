// The program's one window, over SDL: borderless, centred, shaped by a mask where the X server can
// (a plain borderless window elsewhere), presenting 32-bit pixels the program draws.
// Its loop delivers input, the posted messages of a MessageQueue and a display tick that runs only
// while the window is shown and not minimised (then the loop sleeps until something happens).
//
// Contract:
// - Errors (the whole room): nothing here throws. A call that can fail says so in what it returns
//   (null, false, an empty text, Outcome::Failed) and puts the reason, in the system's words, in its
//   last argument `error` when it has one to tell; what the failure means is the caller's to decide.
// - One Window per process, created and run on the main thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/message_queue.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
union SDL_Event;

namespace halvaren::platform {

// The keys delivered to KeyDown: the command keys below, and the letters by their upper-case codes
// (Key('A') .. Key('Z')).
enum class Key : int {
    None = 0,
    Tab = 9,
    Return = 13,  // also the keypad's Enter
    Escape = 27,
    Space = 32,
    PageUp = 33,
    PageDown = 34,
    Left = 37,
    Up = 38,
    Right = 39,
    Down = 40,
    Plus = 43,    // '+' or '=' on the main keys, '+' on the keypad
    Minus = 45,   // '-' on the main keys or the keypad
    Delete = 46,
    F1 = 0x70,
    Comma = 0xBC,   // ',' and '.' by the keys' own signs on the layout
    Period = 0xBE,
    MediaNext = 0xB0,  // the keyboard's media keys
    MediaPrevious = 0xB1,
    MediaStop = 0xB2,
    MediaPlayPause = 0xB3,
};

// Mouse positions are in the frame's pixels (the window's own divided by its scale).
class WindowEvents {
public:
    virtual ~WindowEvents() = default;
    virtual void MouseMove(int x, int y) = 0;                                   // frame coordinates
    virtual void MouseButton(bool down, int button, int clicks, int x, int y) = 0;  // button 1 = left
    virtual void MouseLeftWindow() = 0;
    virtual void Wheel(int delta) = 0;  // one event per wheel message; its sign is the direction
    virtual void KeyDown(Key key, bool ctrl, bool shift) = 0;
    // Letters A..Z typed without Ctrl or Alt, and '?' as typed on the layout.
    virtual void KeyPress(char upper) = 0;
    virtual void Tick() = 0;
    virtual void Message(const QueuedMessage& message) = 0;
    virtual void Visibility(bool shown) = 0;  // shown and not minimised, or not
    virtual void CloseRequested() = 0;
    // The files and folders of one drop on the window (XDND on X11), as local absolute paths in the
    // order the source gave them (the first 100 000 of a larger drop); called once the drop is complete,
    // never with an empty list.
    virtual void FilesDropped(const std::vector<std::string>& paths) { (void)paths; }
};

// Pixels the window reads and does not own: width x height values 0xAARRGGBB, row after row from the
// top.
struct PixelView {
    const uint32_t* Data = nullptr;
    int Width = 0, Height = 0;
    uint32_t At(int x, int y) const { return Data[size_t(y) * size_t(Width) + size_t(x)]; }
};

class Window {
public:
    // The window has the shape's size; `shape`'s pixels with alpha 0 lie outside it. `title` is UTF-8.
    // Null with `error` set when no window can be made. The window stays hidden until Show.
    static std::unique_ptr<Window> Open(const std::string& title, PixelView shape, std::string& error);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // The frame the window presents: the pixels the program draws, of the shape's size, which must stay
    // alive and in place while the window may present them.
    void SetFrame(PixelView frame) { frame_ = frame; }
    void Invalidate() { dirty_ = true; }  // the frame changed; presented before the loop sleeps
    void Present();
    // Presents the frame drawn so far, then shows the window.
    void Show();
    void SetTitle(const std::string& utf8);
    void SetIcon(PixelView icon);
    void Minimize();
    void RestoreAndRaise();
    bool Shaped() const { return shaped_; }
    void Position(int& x, int& y) const;
    void Move(int x, int y);
    uint32_t Id() const;
    // Where the pointer was on the screen at the last mouse event, to the screen's pixel.
    void PointerOnScreen(int& x, int& y) const;

    // The window shows each frame pixel as scale x scale screen pixels (1..MaxScale), nearest
    // neighbour, with its shape scaled alike. SetScale keeps the window's centre; false (and nothing
    // changes) for a scale that does not fit on the window's display.
    int Scale() const { return scale_; }
    int MaxScale() const;
    bool SetScale(int scale);

    // Runs until Quit. Messages posted to `queue` wake the loop; each pass takes a few of them after the
    // input that waits, so a flood of messages delays neither input nor painting.
    void Run(WindowEvents& events, MessageQueue& queue, int tickMilliseconds);
    void Quit() { quit_ = true; }

private:
    Window() = default;
    void Dispatch(WindowEvents& events, const SDL_Event& e);

    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    PixelView frame_;
    std::vector<uint32_t> shape_;  // at scale 1, of the frame's size
    int width_ = 0, height_ = 0;   // the frame's
    int scale_ = 1;
    int eventX_ = 0, eventY_ = 0;  // the last mouse event's point in window pixels
    bool shaped_ = false;
    bool dirty_ = true;
    bool quit_ = false;
    bool shown_ = true;
    std::vector<std::string> dropped_;  // the paths of the drop under way
};

// The scale the desktop asks for: 2 on a display 1800 pixels high or more, or when GDK_SCALE or
// QT_SCALE_FACTOR is 2 or more (rounded), or the X resource Xft.dpi is 144 or more; else 1. Needs the
// video subsystem (a Window made first).
int DesktopScale();

// The pointer on the screen and whether the left button is down.
void GlobalMouse(int& x, int& y, bool& leftDown);
// Ctrl, Shift and the left button as they are now.
bool CtrlHeld();
bool ShiftHeld();
bool LeftButtonHeld();

}  // namespace halvaren::platform
