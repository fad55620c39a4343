#include "session/WindowRules.h"

#include <algorithm>

namespace kx {

namespace {

// `start` moved so that [start, start + length) lies within [low, high);
// a length larger than the room starts at `low`.
int Clamp(int start, int length, int low, int high) {
    return std::max(low, std::min(start, high - length));
}

}  // namespace

ScreenRect FitWindowToScreen(int wantedWidth, int wantedHeight, int minimumWidth, int minimumHeight,
                             const FrameMargins& frame, const ScreenRect& available) {
    const int roomWidth = std::max(1, available.width - frame.left - frame.right);
    const int roomHeight = std::max(1, available.height - frame.top - frame.bottom);
    const int width = std::min(std::max(wantedWidth, minimumWidth), roomWidth);
    const int height = std::min(std::max(wantedHeight, minimumHeight), roomHeight);
    const int outerWidth = width + frame.left + frame.right;
    const int outerHeight = height + frame.top + frame.bottom;
    const int x = available.x + std::max(0, (available.width - outerWidth) / 2) + frame.left;
    const int y = available.y + std::max(0, (available.height - outerHeight) / 2) + frame.top;
    return {x, y, width, height};
}

ScreenPoint PlaceBeside(const ScreenRect& main, int width, int height, const ScreenRect& available) {
    int x;
    if (main.Right() + width <= available.Right())
        x = main.Right();
    else if (main.x - width >= available.x)
        x = main.x - width;
    else
        x = main.Right() - width;  // over the main window's right edge
    return {Clamp(x, width, available.x, available.Right()),
            Clamp(main.y, height, available.y, available.Bottom())};
}

SelectAllKey CtrlAGoesTo(FocusedControl focus) {
    return focus == FocusedControl::TextField ? SelectAllKey::SelectAll : SelectAllKey::About;
}

}  // namespace kx
