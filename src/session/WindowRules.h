// Rules of where windows go and which control a key belongs to, kept apart
// from any window so they can be checked without a screen.
#pragma once

namespace kx {

// Screen rectangles in device-independent pixels, as the window system
// reports them.
struct ScreenRect {
    int x = 0, y = 0, width = 0, height = 0;
    int Right() const { return x + width; }
    int Bottom() const { return y + height; }
    friend bool operator==(const ScreenRect&, const ScreenRect&) = default;
};
// The window manager's frame around a window's content.
struct FrameMargins {
    int left = 0, top = 0, right = 0, bottom = 0;
};

// The content rectangle of a window of `wanted` content size opened on a
// screen whose free area is `available`: as large as wanted, no smaller
// than `minimum`, but never larger than the free area (frame included),
// centred on it. A screen smaller than the minimum wins over the minimum.
ScreenRect FitWindowToScreen(int wantedWidth, int wantedHeight, int minimumWidth, int minimumHeight,
                             const FrameMargins& frame, const ScreenRect& available);

// Where a tool window of `width` x `height` (frame included) goes beside
// the main window's frame `main`: right of it when there is room, else left
// of it, else over its right edge; top edges aligned; always wholly on the
// free area `available` (as far as it fits at all). The top-left corner of
// the frame.
struct ScreenPoint {
    int x = 0, y = 0;
    friend bool operator==(const ScreenPoint&, const ScreenPoint&) = default;
};
ScreenPoint PlaceBeside(const ScreenRect& main, int width, int height, const ScreenRect& available);

// What Ctrl+A does with the focus where it is: a text field, editable or
// not, selects its whole text, as in every other program; anywhere else the
// key opens the About box.
enum class FocusedControl { None, TextField, Other };
enum class SelectAllKey { SelectAll, About };
SelectAllKey CtrlAGoesTo(FocusedControl focus);

}  // namespace kx
