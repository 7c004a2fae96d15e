/*
 * Shows a borderless, optionally shaped SDL window and runs the program's main loop. Open builds
 * the window, renderer and texture; Run then waits for SDL events, turns them into WindowEvents
 * calls through Dispatch, takes queued messages, ticks and paints. Handlers get coordinates in
 * unscaled picture pixels, while SDL, the window's size and the saved pointer position use scaled
 * ones. `dirty_` asks for a repaint, and `shown_` decides whether the loop ticks and paints or
 * sleeps until an event.
 */
#include "platform/window.h"

#include "x_resources.h"

#include <SDL.h>
#include <SDL_shape.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace halvaren::platform {

namespace {

constexpr int MessagesPerPass = 4;
// A drop of more files than this keeps the first ones: a whole disk dropped by mistake stays bounded.
constexpr size_t MaxDroppedPaths = 100000;

// The static registers the event type on the first call; later calls return the same number, so
// repeated runs use up no further types.
uint32_t WakeEvent() {
    static const uint32_t type = SDL_RegisterEvents(1);
    return type;
}

Key KeyOf(SDL_Keycode key) {
    switch (key) {
        case SDLK_TAB: return Key::Tab;
        case SDLK_RETURN:
        case SDLK_KP_ENTER: return Key::Return;
        case SDLK_ESCAPE: return Key::Escape;
        case SDLK_SPACE: return Key::Space;
        case SDLK_PAGEUP: return Key::PageUp;
        case SDLK_PAGEDOWN: return Key::PageDown;
        case SDLK_LEFT: return Key::Left;
        case SDLK_UP: return Key::Up;
        case SDLK_RIGHT: return Key::Right;
        case SDLK_DOWN: return Key::Down;
        case SDLK_DELETE: return Key::Delete;
        case SDLK_PLUS:
        case SDLK_EQUALS:
        case SDLK_KP_PLUS: return Key::Plus;
        case SDLK_MINUS:
        case SDLK_KP_MINUS: return Key::Minus;
        case SDLK_F1: return Key::F1;
        case SDLK_COMMA: return Key::Comma;
        case SDLK_PERIOD: return Key::Period;
        case SDLK_AUDIONEXT: return Key::MediaNext;
        case SDLK_AUDIOPREV: return Key::MediaPrevious;
        case SDLK_AUDIOSTOP: return Key::MediaStop;
        case SDLK_AUDIOPLAY: return Key::MediaPlayPause;  // the play key of keyboards plays and pauses
        default: break;
    }
    // SDL's letter codes are consecutive, so SDLK_c, two past SDLK_a, becomes 'C'. Dispatch relies
    // on letters having these values when it turns a Key back into a character.
    if (key >= SDLK_a && key <= SDLK_z) return Key('A' + int(key - SDLK_a));
    return Key::None;
}

// The mask as SDL's shape takes it, each pixel `scale` x `scale`.
bool ApplyShape(SDL_Window* window, PixelView shape, int scale) {
    const int width = shape.Width * scale, height = shape.Height * scale;
    SDL_Surface* mask = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!mask) return false;
    for (int y = 0; y < height; ++y) {
        // Rows are found through `pitch`, which counts bytes and may be larger than the width
        // times four.
        auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(mask->pixels) + size_t(y) * size_t(mask->pitch));
        // Integer division repeats source pixels: at scale 2, mask columns 6 and 7 both read
        // source column 3.
        for (int x = 0; x < width; ++x) row[x] = shape.At(x / scale, y / scale);
    }
    SDL_WindowShapeMode mode;
    mode.mode = ShapeModeBinarizeAlpha;
    // Pixels with an alpha of 128 or more belong to the window; the others are cut away.
    mode.parameters.binarizationCutoff = 128;
    const bool shaped = SDL_SetWindowShape(window, mask, &mode) == 0;
    SDL_FreeSurface(mask);
    return shaped;
}

// Rounds towards minus infinity, where plain division rounds towards zero. At scale 2 a pointer at
// -1 gives -((1 + 2 - 1) / 2) = -1, so it stays outside the picture instead of landing on pixel 0.
// `b` must be positive.
int FloorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

}  // namespace

std::unique_ptr<Window> Window::Open(const std::string& title, PixelView shape, std::string& error) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        error = SDL_GetError();
        return nullptr;
    }
    // Without a display SDL falls back to an invisible one; run there only when asked to (tests).
    const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
    if ((driver == "offscreen" || driver == "dummy") && !SDL_getenv("SDL_VIDEODRIVER")) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        error = "no display to show the window on (DISPLAY and WAYLAND_DISPLAY are not set)";
        return nullptr;
    }
    // Only a software renderer keeps the shape of a shaped window.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    // Files dropped on the window, with the start and end of each drop so that its files arrive as one
    // list; text drops are not taken (SDL then does not offer to accept them).
    SDL_EventState(SDL_DROPBEGIN, SDL_ENABLE);
    SDL_EventState(SDL_DROPFILE, SDL_ENABLE);
    SDL_EventState(SDL_DROPCOMPLETE, SDL_ENABLE);
    SDL_EventState(SDL_DROPTEXT, SDL_DISABLE);
    std::unique_ptr<Window> w(new Window);
    const int width = shape.Width, height = shape.Height;
    w->width_ = width;
    w->height_ = height;
    // Kept as a copy because SetScale builds the mask again at each new size. The source rows must
    // follow each other without padding.
    w->shape_.assign(shape.Data, shape.Data + size_t(width) * size_t(height));
    w->window_ = SDL_CreateShapedWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, unsigned(width),
                                        unsigned(height), SDL_WINDOW_BORDERLESS | SDL_WINDOW_HIDDEN);
    if (w->window_) {
        // If the mask is refused, the window is destroyed and the plain one below takes its place;
        // `shaped_` stays false, so SetScale leaves the mask alone.
        w->shaped_ = ApplyShape(w->window_, shape, 1);
        if (!w->shaped_) {
            SDL_DestroyWindow(w->window_);
            w->window_ = nullptr;
        }
    }
    if (!w->window_)  // no shapes here: a plain borderless window
        w->window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                      SDL_WINDOW_BORDERLESS | SDL_WINDOW_HIDDEN);
    if (!w->window_) {
        error = SDL_GetError();
        return nullptr;
    }
    SDL_SetWindowPosition(w->window_, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    w->renderer_ = SDL_CreateRenderer(w->window_, -1, SDL_RENDERER_SOFTWARE);
    if (w->renderer_)
        w->texture_ = SDL_CreateTexture(w->renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width, height);
    // On this and the previous failure, the destructor of `w` frees whatever was already made.
    if (!w->renderer_ || !w->texture_) {
        error = SDL_GetError();
        return nullptr;
    }
    SDL_StartTextInput();  // '?' arrives as text (SDL starts it itself only where no screen keyboard is)
    return w;
}

// The order matters: a texture belongs to its renderer, and the renderer draws into the window, so
// each goes before what it depends on.
Window::~Window() {
    if (texture_) SDL_DestroyTexture(texture_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
}

// Uploads the frame only if its size matches the texture; otherwise the texture's last content is
// drawn again. The texture stays at the unscaled size, and the copy without rectangles stretches
// it over the whole window.
void Window::Present() {
    if (frame_.Data && frame_.Width == width_ && frame_.Height == height_)
        SDL_UpdateTexture(texture_, nullptr, frame_.Data, width_ * 4);
    SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
    SDL_RenderPresent(renderer_);
    dirty_ = false;
}

void Window::Show() {
    Present();
    SDL_ShowWindow(window_);
    // Placed once it is mapped: a position set on the hidden window is not the one the pointer sees.
    SDL_SetWindowPosition(window_, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
}

void Window::SetTitle(const std::string& utf8) { SDL_SetWindowTitle(window_, utf8.c_str()); }
void Window::SetIcon(PixelView icon) {
    // The surface borrows the icon's pixels, so freeing it leaves them alone. SDL keeps a copy of
    // its own for the window, which is why the surface can go right away.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(icon.Data), icon.Width, icon.Height,
                                                               32, icon.Width * 4, SDL_PIXELFORMAT_ARGB8888);
    if (!surface) return;
    SDL_SetWindowIcon(window_, surface);
    SDL_FreeSurface(surface);
}

void Window::Minimize() { SDL_MinimizeWindow(window_); }

void Window::RestoreAndRaise() {
    SDL_ShowWindow(window_);
    SDL_RestoreWindow(window_);
    SDL_RaiseWindow(window_);
}

void Window::Position(int& x, int& y) const { SDL_GetWindowPosition(window_, &x, &y); }

// Adds the pointer position of the last motion or button event to the window's current position,
// so it is as old as that event.
void Window::PointerOnScreen(int& x, int& y) const {
    Position(x, y);
    x += eventX_;
    y += eventY_;
}

// Tries 3, then 2, and settles for 1 even if that does not fit. A 400 x 300 picture on a usable
// area of 1024 x 740 gives 2: 1200 is too wide, 800 x 600 fits. An unknown display also gives 1.
int Window::MaxScale() const {
    SDL_Rect usable;
    const int display = SDL_GetWindowDisplayIndex(window_);
    if (display < 0 || SDL_GetDisplayUsableBounds(display, &usable) != 0) return 1;
    int scale = 3;
    while (scale > 1 && (width_ * scale > usable.w || height_ * scale > usable.h)) --scale;
    return scale;
}

bool Window::SetScale(int scale) {
    if (scale < 1 || scale > MaxScale()) return false;
    if (scale == scale_) return true;
    int x = 0, y = 0;
    Position(x, y);
    // The window grows around its centre: 300 wide at x 500, going from scale 1 to 2, has its
    // centre at 650 and its new left edge at 650 - 300 = 350.
    const int centreX = x + width_ * scale_ / 2, centreY = y + height_ * scale_ / 2;
    const int width = width_ * scale, height = height_ * scale;
    SDL_SetWindowSize(window_, width, height);
    // After the resize, since the mask is made for the new size.
    if (shaped_) ApplyShape(window_, {shape_.data(), width_, height_}, scale);
    SDL_SetWindowPosition(window_, centreX - width / 2, centreY - height / 2);
    scale_ = scale;
    dirty_ = true;
    return true;
}
void Window::Move(int x, int y) { SDL_SetWindowPosition(window_, x, y); }
uint32_t Window::Id() const { return SDL_GetWindowID(window_); }

void Window::Dispatch(WindowEvents& events, const SDL_Event& e) {
    switch (e.type) {
        case SDL_QUIT: events.CloseRequested(); break;
        case SDL_WINDOWEVENT:
            switch (e.window.event) {
                case SDL_WINDOWEVENT_MINIMIZED:
                case SDL_WINDOWEVENT_HIDDEN:
                    // Several events can report the same change; testing `shown_` first tells the
                    // handler once.
                    if (shown_) shown_ = false, events.Visibility(false);
                    break;
                case SDL_WINDOWEVENT_RESTORED:
                case SDL_WINDOWEVENT_SHOWN:
                case SDL_WINDOWEVENT_EXPOSED:
                case SDL_WINDOWEVENT_MAXIMIZED:
                    // The window's flags are asked as well, so an event that arrives while it is
                    // still minimised or hidden does not count as showing it. The repaint is
                    // requested either way.
                    if (!shown_ && !(SDL_GetWindowFlags(window_) & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN)))
                        shown_ = true, events.Visibility(true);
                    dirty_ = true;
                    break;
                case SDL_WINDOWEVENT_LEAVE: events.MouseLeftWindow(); break;
                case SDL_WINDOWEVENT_CLOSE: events.CloseRequested(); break;
                default: break;
            }
            break;
        case SDL_MOUSEMOTION:
            // Saved unscaled-back, in window pixels, for PointerOnScreen.
            eventX_ = e.motion.x, eventY_ = e.motion.y;
            events.MouseMove(FloorDiv(e.motion.x, scale_), FloorDiv(e.motion.y, scale_));
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            eventX_ = e.button.x, eventY_ = e.button.y;
            events.MouseButton(e.type == SDL_MOUSEBUTTONDOWN, e.button.button, e.button.clicks,
                               FloorDiv(e.button.x, scale_), FloorDiv(e.button.y, scale_));
            break;
        case SDL_MOUSEWHEEL:
            events.Wheel(e.wheel.y);
            break;
        case SDL_DROPBEGIN: dropped_.clear(); break;
        case SDL_DROPFILE:
            // SDL passes ownership of the string, so it is freed even when the list is full and
            // the path is left out.
            if (e.drop.file) {
                if (dropped_.size() < MaxDroppedPaths) dropped_.emplace_back(e.drop.file);
                SDL_free(e.drop.file);
            }
            break;
        case SDL_DROPTEXT: SDL_free(e.drop.file); break;
        case SDL_DROPCOMPLETE:
            if (!dropped_.empty()) {
                // Moved out and cleared before the call, so the member is already empty while the
                // handler runs. A drop that brought no files is not reported.
                const std::vector<std::string> paths = std::move(dropped_);
                dropped_.clear();
                events.FilesDropped(paths);
            }
            break;
        case SDL_KEYDOWN: {
            const Key key = KeyOf(e.key.keysym.sym);
            const bool ctrl = e.key.keysym.mod & KMOD_CTRL, shift = e.key.keysym.mod & KMOD_SHIFT;
            if (key != Key::None) events.KeyDown(key, ctrl, shift);
            const int code = int(key);
            // Letters are reported twice, as KeyDown and as a capital KeyPress whether or not
            // Shift is held; with Ctrl or Alt only KeyDown is sent.
            if (code >= 'A' && code <= 'Z' && !ctrl && !(e.key.keysym.mod & KMOD_ALT)) events.KeyPress(char(code));
            break;
        }
        case SDL_TEXTINPUT:
            // '?' lies on a different key on every layout: the text it typed tells it.
            if (e.text.text[0] == '?' && e.text.text[1] == 0) events.KeyPress('?');
            break;
        default: break;
    }
}

void Window::Run(WindowEvents& events, MessageQueue& queue, int tickMilliseconds) {
    const uint32_t wake = WakeEvent();
    // Runs on the posting thread, so it touches no window state: it captures just the event number
    // and pushes an empty event that ends the wait below.
    queue.SetWake([wake] {
        SDL_Event e{};
        e.type = wake;
        SDL_PushEvent(&e);
    });
    uint64_t next = SDL_GetTicks64() + uint64_t(tickMilliseconds);
    bool messagesLeft = false;
    while (!quit_) {
        SDL_Event e;
        int got;
        if (messagesLeft) {
            got = SDL_PollEvent(&e);  // more to do: look at the input and go on
        } else if (shown_) {
            const uint64_t now = SDL_GetTicks64();
            // Sleeps no longer than the next tick: with `next` at 1000 and the clock at 990 it
            // waits 10 ms, and past the deadline it does not wait.
            got = SDL_WaitEventTimeout(&e, now >= next ? 0 : int(next - now));
        } else {
            got = SDL_WaitEvent(&e);  // nothing to draw: sleep until something happens
        }
        if (got) {
            do {
                // Wake events can be discarded because Post queues its message before calling the
                // hook: whatever they announced is already in the queue read below.
                if (e.type != wake) Dispatch(events, e);
            } while (!quit_ && SDL_PollEvent(&e));
        }
        // A few messages per pass, so that input, the tick and painting come between them however
        // many other threads post.
        messagesLeft = false;
        for (int taken = 0; !quit_; ++taken) {
            if (taken == MessagesPerPass) {
                // The wake events of the remaining messages may already be used up, so the next
                // pass must poll instead of sleeping. Of six messages, four are handled now and
                // two in the next pass.
                messagesLeft = queue.Count() > 0;
                break;
            }
            const auto message = queue.Take();
            if (!message) break;
            events.Message(*message);
        }
        if (quit_) break;
        const uint64_t now = SDL_GetTicks64();
        if (shown_ && now >= next) {
            events.Tick();
            next += uint64_t(tickMilliseconds);
            // Missed ticks are dropped, not made up in a burst. With a 20 ms tick due at 100, a
            // pass at 105 sets 120; a pass at 150 finds 120 already past and sets 170.
            if (next <= now) next = now + uint64_t(tickMilliseconds);
        } else if (!shown_) {
            next = now + uint64_t(tickMilliseconds);
        }
        // Painting comes last, so changes made by events, messages and the tick share one frame.
        // While hidden, `dirty_` stays set until the window is shown.
        if (dirty_ && shown_) Present();
    }
    queue.SetWake(nullptr);
}

namespace {

// A scale factor from the environment, rounded; 0 when unset or not a number.
int EnvironmentScale(const char* name) {
    const char* value = SDL_getenv(name);
    if (!value || !*value) return 0;
    char* end = nullptr;
    const double factor = std::strtod(value, &end);
    // Written as a negation so that NaN is refused too. Only the start must be a number: "2x"
    // counts as 2.
    if (end == value || !(factor > 0) || factor > 16) return 0;
    // 1.5 becomes 2 and 1.4 becomes 1.
    return int(factor + 0.5);
}

}  // namespace

// Any one sign of a dense desktop is enough for 2: the toolkits' variables, the first display's
// height, or, under X11 only, a font resolution of at least 144 dpi, one and a half times the
// usual 96.
int DesktopScale() {
    if (EnvironmentScale("GDK_SCALE") >= 2 || EnvironmentScale("QT_SCALE_FACTOR") >= 2) return 2;
    SDL_Rect bounds;
    if (SDL_GetNumVideoDisplays() > 0 && SDL_GetDisplayBounds(0, &bounds) == 0 && bounds.h >= 1800) return 2;
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver && std::string(driver) == "x11" && XftDpi() >= 144) return 2;
    return 1;
}

void GlobalMouse(int& x, int& y, bool& leftDown) {
    // Asks for the desktop-wide state, so it also works while the pointer is outside the window;
    // LeftButtonHeld reads what SDL last gathered from events.
    const uint32_t buttons = SDL_GetGlobalMouseState(&x, &y);
    leftDown = buttons & SDL_BUTTON_LMASK;
}

bool CtrlHeld() { return SDL_GetModState() & KMOD_CTRL; }
bool ShiftHeld() { return SDL_GetModState() & KMOD_SHIFT; }
bool LeftButtonHeld() { return SDL_GetMouseState(nullptr, nullptr) & SDL_BUTTON_LMASK; }

}  // namespace halvaren::platform
