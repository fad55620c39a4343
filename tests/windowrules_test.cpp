// Where windows open and which control Ctrl+A belongs to.
#include <gtest/gtest.h>

#include "session/WindowRules.h"

using kx::FrameMargins;
using kx::ScreenPoint;
using kx::ScreenRect;

namespace {

// Touching edges count as inside, so a window that exactly fills the area passes.
bool Inside(const ScreenRect& inner, const ScreenRect& outer) {
    return inner.x >= outer.x && inner.y >= outer.y && inner.Right() <= outer.Right() &&
           inner.Bottom() <= outer.Bottom();
}

}  // namespace

TEST(WindowRules, AKeptSizeIsFittedToTheScreenItOpensOn) {
    // The frame adds 8 to the width and 32 to the height, so content on a 1024 x 740 screen can be
    // at most 1016 x 708.
    const FrameMargins frame{4, 28, 4, 4};
    struct Case {
        const char* what;
        // Wanted sizes, like the expected content rectangle, leave out the frame; only the
        // available area has to hold both.
        int wantedWidth, wantedHeight;
        ScreenRect available;
        ScreenRect content;
    };
    // Each axis is fitted separately. In "too wide only" the width is cut to 1024 - 8 = 1016,
    // while the height stays 700: with its frame it takes 732 of 768, so half of the spare 36 plus
    // the top margin of 28 gives y = 46.
    const Case cases[] = {
        // Content plus frame is 808 x 672 on a 1920 x 1200 area: centred.
        {"fits as kept", 800, 640, {0, 0, 1920, 1200}, {560, 292, 800, 640}},
        {"too large for a small screen", 1250, 950, {0, 0, 1024, 740}, {4, 28, 1016, 708}},
        {"too wide only", 1250, 700, {0, 0, 1024, 768}, {4, 46, 1016, 700}},
        // The second screen of two, with a panel at its top.
        {"a screen right of another", 1250, 950, {1920, 32, 1024, 736}, {1924, 60, 1016, 704}},
        {"below the smallest", 300, 200, {0, 0, 1920, 1200}, {560, 292, 800, 640}},
        // A screen smaller than the smallest size: the screen wins.
        {"screen below the smallest", 800, 640, {0, 0, 640, 480}, {4, 28, 632, 448}},
    };
    for (const auto& c : cases) {
        const ScreenRect got = kx::FitWindowToScreen(c.wantedWidth, c.wantedHeight, 800, 640, frame, c.available);
        EXPECT_EQ(got, c.content) << c.what << ": " << got.x << "," << got.y << " " << got.width << "x"
                                  << got.height;
        // Grows the content back to the framed window, since a title bar could leave the screen
        // while the content still fits.
        const ScreenRect outer{got.x - frame.left, got.y - frame.top, got.width + frame.left + frame.right,
                               got.height + frame.top + frame.bottom};
        EXPECT_TRUE(Inside(outer, c.available)) << c.what;
    }
}

TEST(WindowRules, ThePickerGoesBesideTheMainWindowAndStaysOnScreen) {
    const ScreenRect screen{0, 0, 1920, 1080};
    struct Case {
        const char* what;
        ScreenRect main;
        ScreenRect available;
        ScreenPoint at;
    };
    // Right is tried first, then left. With the main window at x = 1000, the right side would end
    // at 1808 + 400 = 2208, past 1920, so the picker goes to 1000 - 400 = 600. With room on
    // neither side it overlaps the main window against the right edge: 1024 - 400 = 624. The top
    // follows the main window until clamped, as in 1080 - 440 = 640.
    const Case cases[] = {
        {"room on the right", {100, 100, 808, 672}, screen, {908, 100}},
        {"no room right, room left", {1000, 50, 808, 672}, screen, {600, 50}},
        {"no room on either side", {100, 0, 1024, 768}, {0, 0, 1024, 768}, {624, 0}},
        {"main window partly off the bottom", {100, 700, 808, 672}, screen, {908, 640}},
        {"main window partly off the left", {-300, -20, 808, 672}, screen, {508, 0}},
        {"second screen", {2000, 100, 808, 672}, {1920, 0, 1920, 1080}, {2808, 100}},
    };
    for (const auto& c : cases) {
        const ScreenPoint got = kx::PlaceBeside(c.main, 400, 440, c.available);
        EXPECT_EQ(got, c.at) << c.what << ": " << got.x << "," << got.y;
        EXPECT_TRUE(Inside({got.x, got.y, 400, 440}, c.available)) << c.what;
    }
    // Larger than the screen: its top-left corner stays on it.
    EXPECT_EQ(kx::PlaceBeside({0, 0, 800, 600}, 900, 700, {0, 0, 800, 600}), (ScreenPoint{0, 0}));
}

TEST(WindowRules, CtrlASelectsInATextFieldAndOpensAboutElsewhere) {
    using kx::FocusedControl;
    using kx::SelectAllKey;
    EXPECT_EQ(kx::CtrlAGoesTo(FocusedControl::TextField), SelectAllKey::SelectAll);
    EXPECT_EQ(kx::CtrlAGoesTo(FocusedControl::Other), SelectAllKey::About);
    // Having no focused control at all must give the same answer as a control that takes no text.
    EXPECT_EQ(kx::CtrlAGoesTo(FocusedControl::None), SelectAllKey::About);
}
