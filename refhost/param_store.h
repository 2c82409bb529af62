// The parameters a module registered, and the values the host holds for them.
//
// Values live in full-resolution units: layer pixels for points, slider units
// for sliders, the choice number for popups, 0/1 for checkboxes. The host turns
// them into the 16.16 records of one render (points divided by the downsample
// factor) only when it hands them to the module.
#ifndef CURVIX_REFHOST_PARAM_STORE_H
#define CURVIX_REFHOST_PARAM_STORE_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/effect_api.h"

namespace refhost {

// A value in full-resolution units; x alone for everything but points.
struct ParamValue {
    double x = 0.0;
    double y = 0.0;
};

struct ParamDefinition {
    PF_ParamType type = PF_Param_LAYER;
    A_long id = 0;
    std::string name;                  // as registered, cut at the 32-byte field
    std::string label;                 // checkbox: the text beside the box
    std::vector<std::string> choices;  // popup entries; value k is choices[k - 1]
    // Slider ranges, in slider units.
    double validMin = 0.0, validMax = 0.0, sliderMin = 0.0, sliderMax = 0.0;
    int precision = 0;
    // The default: slider units, choice number, 0/1; points in percent of the
    // layer (x of its width, y of its height) as the module gives them.
    ParamValue dephault;
    bool restrictBounds = false;
    PF_ParamDef record{};  // the definition as registered; string pointers not kept
};

// The 16.16 value the module is handed for a value in full-resolution units
// (a slider's units, a point's layer pixels): the nearest step, halves to
// even, held to what 16.16 holds.
PF_Fixed FixedOf(double value);

// What a user knows the parameter by: its name, or for a nameless checkbox the
// text beside the box.
inline const std::string &DisplayName(const ParamDefinition &d) {
    return d.name.empty() ? d.label : d.name;
}

class ParamStore {
public:
    // Index 0 is the input layer, present from the start; the module's own
    // parameters follow from index 1 in the order they were added.
    ParamStore();

    void Clear();
    // Deep-copies a definition; false and a message when it makes no sense
    // (an unknown type, a popup whose names do not match its count, ranges
    // out of order, a default outside them).
    bool Add(const PF_ParamDef &def, std::string *error);

    // Number of parameters the module sees, the layer included.
    int size() const { return static_cast<int>(defs_.size()); }
    const ParamDefinition &definition(int index) const { return defs_.at(index).def; }
    // By DisplayName; -1 if none.
    int IndexOf(std::string_view name) const;

    // A constant value; drops any keyframes. Checked against the definition:
    // the slider's valid range, a popup choice, 0/1 for a checkbox, a point
    // that 16.16 can hold.
    bool Set(int index, ParamValue value, std::string *error);
    bool Set(int index, double value, std::string *error) {
        return Set(index, {value, 0.0}, error);
    }
    // The value exactly as the module's record will carry it, unchecked and
    // not divided by the downsample: 16.16 for sliders and points (x, y),
    // the plain number for popups and checkboxes. Drops any keyframes. For
    // tests that must hand a module what no user could set.
    void SetStored(int index, int32_t x, int32_t y = 0);
    // A keyframe at a time in seconds; replaces one at the same time.
    bool SetKeyframe(int index, double timeSeconds, ParamValue value, std::string *error);
    // The same, by the name IndexOf finds.
    bool Set(std::string_view name, ParamValue value, std::string *error);
    bool Set(std::string_view name, double value, std::string *error) {
        return Set(name, {value, 0.0}, error);
    }
    bool SetKeyframe(std::string_view name, double timeSeconds, ParamValue value,
                     std::string *error);
    // Back to the default, no keyframes.
    void Reset(int index);
    bool HasKeyframes(int index) const;

    // Value at a time: linear between keyframes for sliders and points, held
    // from each keyframe to the next for popups and checkboxes, the first or
    // last keyframe outside their span. An unset point is its default, turned
    // from percent into pixels of a layer of the given full-resolution size.
    ParamValue ValueAt(int index, double timeSeconds, A_long layerWidth, A_long layerHeight) const;

    // The record the module receives: the definition with its value at that
    // time, points divided by the downsample factor, all in 16.16. Index 0 is
    // not filled here (the host puts the layer world there).
    void FillRecord(int index, double timeSeconds, A_long layerWidth, A_long layerHeight,
                    int downsample, PF_ParamDef *out) const;

private:
    struct Keyframe {
        double time;
        ParamValue value;
    };
    struct Slot {
        ParamDefinition def;
        bool isSet = false;  // points: false means "the default, in layer percent"
        ParamValue value;
        std::vector<Keyframe> keys;  // sorted by time
        std::string popupNames;      // what the record's string pointer shows
        bool stored = false;         // SetStored: storedX, storedY reach the record as they are
        int32_t storedX = 0, storedY = 0;
    };

    bool Check(int index, ParamValue value, std::string *error) const;

    std::vector<Slot> defs_;
};

}  // namespace refhost

#endif
