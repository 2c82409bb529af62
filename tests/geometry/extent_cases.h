// The frame set-up examples, shared by the test on hand-built records and the
// test through the loaded module, so both hold the same numbers to account.
#ifndef CURVIX_TESTS_GEOMETRY_EXTENT_CASES_H
#define CURVIX_TESTS_GEOMETRY_EXTENT_CASES_H

#include <utility>
#include <vector>

#include "host/effect_api.h"
#include "params/bend_params.h"

namespace curvix::testing_extent {

struct Point {
    double x, y;
};

// One frame as the user sets it up: values at full resolution, in the
// layer's own pixels. A render at 1/downsample sees them divided.
struct Frame {
    A_long layerWidth = 100, layerHeight = 100;
    int style = Bend;
    double amount = 100.0;
    bool adjust = false;
    Point top = {50, 25};
    Point base = {50, 75};
    int downsample = 1;
    PF_RationalScale pixelAspect = {1, 1};
};

struct Extent {
    A_long width, height, originH, originV;
};
// Frame set-up leaves the host's output record as it was.
inline constexpr Extent kUntouched = {-1, -1, -1, -1};

struct ExtentCase {
    const char *name;
    Frame frame;
    Extent expected;
};

template <class Change>
Frame With(Change change) {
    Frame f;
    change(f);
    return f;
}

// A 100 x 100 layer with Top (50, 25), Base (50, 75) and Amount 100 unless
// a case says otherwise.
inline std::vector<ExtentCase> WorkedExtentCases() {
    return {
        {"Bend", Frame{}, {171, 100, 0, 0}},
        {"Wavelin", With([](Frame &f) { f.style = Wavelin; }), {136, 100, 0, 0}},
        {"Sharp", With([](Frame &f) { f.style = Sharp; }), {136, 100, 0, 0}},
        {"Boxer", With([](Frame &f) { f.style = Boxer; }), {136, 100, 0, 0}},
        {"negative Amount", With([](Frame &f) { f.amount = -100; }), {172, 100, 72, 0}},
        {"Adjust To Distance", With([](Frame &f) { f.adjust = true; }), {150, 100, 0, 0}},
        {"half resolution", With([](Frame &f) { f.downsample = 2; }), {86, 50, 0, 0}},
        {"wide pixels",
         With([](Frame &f) {
             f.pixelAspect = {2, 1};
             f.layerWidth = 50;
             f.top.x = f.base.x = 25;
         }),
         {86, 100, 0, 0}},
        {"axis pointing away from the layer", With([](Frame &f) {
             f.top = {50, 150};
             f.base = {50, 120};
         }),
         kUntouched},
        {"Boxer beyond Top",
         With([](Frame &f) {
             f.style = Boxer;
             f.top = {50, 200};
             f.base = {50, 300};
         }),
         {102, 100, -34, 0}},
        {"20 x 10 layer",
         With([](Frame &f) {
             f.style = Boxer;
             f.layerWidth = 20;
             f.layerHeight = 10;
             f.top = {10, 4};
             f.base = {10, 6};
             f.amount = 1;
         }),
         {21, 16, 0, 0}},
        {"Amount 0", With([](Frame &f) { f.amount = 0; }), kUntouched},
        {"Top on Base", With([](Frame &f) { f.top = f.base; }), kUntouched},
        // A Bend far beyond a 0.001-pixel axis: the move runs far past the
        // 32-bit range, one way or the other.
        {"runaway Bend",
         With([](Frame &f) {
             f.layerWidth = f.layerHeight = 3000;
             f.amount = 250;
             f.base = {1500, 3000};
             f.top = {1500, 3000 - 0.001};
         }),
         {30000, 3000, 0, 0}},
        // The width is cut at 30000 from the layer's right end, not from the
        // -30001 the far bend reaches.
        {"runaway Bend to the left",
         With([](Frame &f) {
             f.layerWidth = f.layerHeight = 3000;
             f.amount = -250;
             f.base = {1500, 3000};
             f.top = {1500, 3000 - 0.001};
         }),
         {30000, 3000, 27000, 0}},
        // A short axis turned about Base: one way the bend runs to +y and
        // the buffer starts at the layer; the other way it runs to -y, and a
        // window cut from -30001 would hold rows -30001 ... -2 and none of
        // the layer. It ends at the layer's last row instead: 257 - 30000.
        {"short axis, bend to -y",
         With([](Frame &f) {
             f.layerWidth = 64;
             f.layerHeight = 257;
             f.amount = 250;
             f.top = {32, 128};
             f.base = {32.1, 128};
         }),
         {64, 30000, 0, 29743}},
        {"short axis, bend to +y",
         With([](Frame &f) {
             f.layerWidth = 64;
             f.layerHeight = 257;
             f.amount = 250;
             f.top = {32.1, 128};
             f.base = {32, 128};
         }),
         {64, 30000, 0, 0}},
        {"short axis, bend to -x",
         With([](Frame &f) {
             f.layerWidth = 257;
             f.layerHeight = 64;
             f.amount = 250;
             f.top = {128, 32.1};
             f.base = {128, 32};
         }),
         {30000, 64, 29743, 0}},
        {"short axis, bend to +x",
         With([](Frame &f) {
             f.layerWidth = 257;
             f.layerHeight = 64;
             f.amount = 250;
             f.top = {128, 32};
             f.base = {128, 32.1};
         }),
         {30000, 64, 0, 0}},
        {"Bend of a tenth of a pixel to the left",
         With([](Frame &f) {
             f.amount = -250;
             f.top = {50, 49.9};
             f.base = {50, 50};
         }),
         {30000, 100, 29900, 0}},
    };
}

// A long layer bent across its length far enough for the size limit, by
// every style: the window keeps the whole layer (it ends at the layer's far
// edge, 30000 after -10000) rather than starting at the bend's far end.
inline std::vector<ExtentCase> LongLayerExtentCases() {
    std::vector<ExtentCase> cases;
    const char *names[] = {"Bend", "Wavelin", "Sharp", "Boxer"};
    for (int style : {Bend, Wavelin, Sharp, Boxer}) {
        Frame f;
        f.style = style;
        f.amount = -250;
        f.layerWidth = 20000;
        f.layerHeight = 16;
        f.top = {10000, 4};
        f.base = {10000, 12};
        cases.push_back({names[style - 1], f, {30000, 16, 10000, 0}});
        std::swap(f.layerWidth, f.layerHeight);
        f.amount = 250;
        f.top = {4, 10000};
        f.base = {12, 10000};
        cases.push_back({names[style - 1], f, {16, 30000, 0, 10000}});
    }
    return cases;
}

// What any frame set-up may answer: nothing, or a buffer of 16 to 30000
// pixels a side whose origin lies no more than 30001 pixels in.
inline bool IsSoundExtent(A_long width, A_long height, A_long originH, A_long originV) {
    return width >= 16 && width <= 30000 && height >= 16 && height <= 30000 && originH <= 30001 &&
           originV <= 30001;
}

}  // namespace curvix::testing_extent

#endif
