#include "front/kept_window.h"

#include <algorithm>
#include <climits>

namespace curvix::front {

PF_Rect KeptWindow(int64_t layerX, int64_t layerY, int64_t width, int64_t height) {
    const auto held = [](int64_t value) {
        return static_cast<A_long>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
    };
    width = std::max<int64_t>(width, 0);
    height = std::max<int64_t>(height, 0);
    // Frame pixel (x, y) shows layer pixel (x - layerX, y - layerY).
    return {held(-layerX), held(-layerY), held(width - layerX), held(height - layerY)};
}

}  // namespace curvix::front
