/*
 * Holds the parameters an effect registers together with the values set on them, and writes both
 * back as the records the effect reads. Add turns a registered record into a definition and
 * refuses an inconsistent one. Set and SetKeyframe go through Check before they touch a slot,
 * while SetStored bypasses it. ValueAt decides what a slot is worth at a given time, and
 * FillRecord converts that to the record's units. Clear puts a layer in slot 0, so the effect's
 * own parameters count from 1. Nothing here locks, so changes must not overlap with reads from
 * another thread.
 */
#include "refhost/param_store.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>

#include "host/fixed_point.h"

namespace refhost {
namespace {

using curvix::kFixedOne;

// A module's strings are read no further than this: a missing terminator must
// not send the host through the module's memory.
constexpr size_t kMaxModuleString = 4096;

double FromFixed(PF_Fixed value) {
    return value / kFixedOne;
}

std::string ModuleString(const char *text) {
    if (text == nullptr) return {};
    return std::string(text, strnlen(text, kMaxModuleString));
}

std::string Number(double value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

bool Fail(std::string *error, const std::string &message) {
    if (error != nullptr) *error = message;
    return false;
}

// Types whose value is a whole number that picks a state. Between keyframes they hold the earlier
// value, since a mix of two choices means nothing, and their stored form is a plain integer, not
// 16.16.
bool IsHeld(PF_ParamType type) {
    return type == PF_Param_POPUP || type == PF_Param_CHECKBOX;
}

}  // namespace

// Rounds to the nearest 16.16 step and saturates instead of overflowing, as casting an
// out-of-range double to an integer is undefined. 1.5 becomes 98304, and 40000 ends at INT32_MAX.
PF_Fixed FixedOf(double value) {
    const double scaled = std::nearbyint(value * kFixedOne);
    if (!(scaled > -2147483648.0)) return INT32_MIN;  // NaN too: Check keeps it out
    if (scaled > 2147483647.0) return INT32_MAX;
    return static_cast<PF_Fixed>(scaled);
}

ParamStore::ParamStore() {
    Clear();
}

// The layer is marked as set because it has no default to work out. Pointers that FillRecord
// handed out before this call are dead afterwards.
void ParamStore::Clear() {
    defs_.clear();
    Slot layer;
    layer.def.type = PF_Param_LAYER;
    layer.def.record.param_type = PF_Param_LAYER;
    layer.isSet = true;
    defs_.push_back(std::move(layer));
}

// Builds the whole slot aside and appends it only once the record has passed, so a refusal leaves
// the store as it was. The new parameter's index is the size before the call.
bool ParamStore::Add(const PF_ParamDef &def, std::string *error) {
    Slot slot;
    ParamDefinition &d = slot.def;
    d.type = def.param_type;
    d.id = def.uu.id;
    // The name is a fixed array that may be filled to its last byte, so the read is bounded by the
    // array and does not rely on a terminator.
    d.name = std::string(def.name, strnlen(def.name, sizeof def.name));
    d.record = def;
    const std::string what = "parameter " + std::to_string(size()) + " \"" + d.name + "\"";

    switch (def.param_type) {
        case PF_Param_FIX_SLIDER: {
            const PF_FixedSliderDef &fd = def.u.fd;
            d.validMin = FromFixed(fd.valid_min);
            d.validMax = FromFixed(fd.valid_max);
            d.sliderMin = FromFixed(fd.slider_min);
            d.sliderMax = FromFixed(fd.slider_max);
            d.precision = fd.precision;
            d.dephault.x = FromFixed(fd.dephault);
            // The slider range must lie within the valid range, and equal ends are allowed. Valid
            // 0 to 100 with a slider of 10 to 50 passes; a slider of 10 to 200 fails on the last
            // comparison.
            if (!(d.validMin <= d.sliderMin && d.sliderMin <= d.sliderMax &&
                  d.sliderMax <= d.validMax)) {
                return Fail(error, what + ": slider range " + Number(d.sliderMin) + " to " +
                                       Number(d.sliderMax) + " does not lie in valid range " +
                                       Number(d.validMin) + " to " + Number(d.validMax));
            }
            break;
        }
        case PF_Param_POPUP: {
            const PF_PopupDef &pd = def.u.pd;
            if (pd.u.namesptr == nullptr) return Fail(error, what + ": popup without names");
            slot.popupNames = ModuleString(pd.u.namesptr);
            std::string entry;
            std::istringstream names(slot.popupNames);
            while (std::getline(names, entry, '|')) d.choices.push_back(entry);
            // getline yields no entry after a final separator, so "A|B|" gives just "A" and "B".
            // The empty last choice is added here to make the three that the separators describe.
            if (!slot.popupNames.empty() && slot.popupNames.back() == '|') d.choices.push_back("");
            // The sign is tested first, because a negative count cast to size_t would turn into a
            // huge one. A mismatch is refused since Check takes its upper limit from the names,
            // not from the announced count.
            if (pd.num_choices < 1 || static_cast<size_t>(pd.num_choices) != d.choices.size()) {
                return Fail(error, what + ": popup announces " + std::to_string(pd.num_choices) +
                                       " choices but names " + std::to_string(d.choices.size()));
            }
            d.dephault.x = pd.dephault;
            break;
        }
        case PF_Param_CHECKBOX:
            d.label = ModuleString(def.u.bd.u.nameptr);
            d.dephault.x = def.u.bd.dephault != 0 ? 1.0 : 0.0;
            break;
        case PF_Param_POINT:
            d.dephault = {FromFixed(def.u.td.x_dephault), FromFixed(def.u.td.y_dephault)};
            d.restrictBounds = def.u.td.restrict_bounds != 0;
            break;
        default:
            return Fail(error, what + ": the host offers no parameter of type " +
                                   std::to_string(def.param_type));
    }
    // The registered record is kept without the module's string pointers;
    // FillRecord points them at the host's own copies.
    if (d.type == PF_Param_POPUP) d.record.u.pd.u.namesptr = nullptr;
    if (d.type == PF_Param_CHECKBOX) d.record.u.bd.u.nameptr = nullptr;

    defs_.push_back(std::move(slot));
    // Points default to layer percent, which only a render can turn into
    // pixels; everything else starts at its default, which must be valid.
    if (d.type != PF_Param_POINT) {
        std::string why;
        // Check finds its parameter by index, so the slot has to be in the store before its
        // default can be tested. If the default fails, the slot is taken out again.
        if (!Check(size() - 1, defs_.back().def.dephault, &why)) {
            defs_.pop_back();
            return Fail(error, "default of " + why);
        }
        defs_.back().value = defs_.back().def.dephault;
        defs_.back().isSet = true;
    }
    return true;
}

// Starts at 1, so the layer cannot be found by name. If two parameters share a name the first one
// is returned, and the later one can be reached by index alone.
int ParamStore::IndexOf(std::string_view name) const {
    for (int i = 1; i < size(); ++i) {
        if (DisplayName(defs_[i].def) == name) return i;
    }
    return -1;
}

// Tests without changing anything, so it can run ahead of any change to a slot. The count in the
// message leaves out the layer.
bool ParamStore::Check(int index, ParamValue value, std::string *error) const {
    if (index < 1 || index >= size()) {
        return Fail(error, "no parameter " + std::to_string(index) + " (the module has " +
                               std::to_string(size() - 1) + ")");
    }
    const ParamDefinition &d = defs_[index].def;
    const std::string &what = DisplayName(d);
    // Comes before the range tests because a NaN compares false with both ends and would pass as
    // inside the slider's range. The y part is tested for each type, even those that use x alone.
    if (!std::isfinite(value.x) || !std::isfinite(value.y)) {
        return Fail(error, what + ": the value is not a finite number");
    }
    switch (d.type) {
        case PF_Param_FIX_SLIDER:
            if (value.x < d.validMin || value.x > d.validMax) {
                return Fail(error, what + ": " + Number(value.x) + " is outside " +
                                       Number(d.validMin) + " to " + Number(d.validMax));
            }
            return true;
        case PF_Param_POPUP:
            // Choices count from 1: with three names 1, 2 and 3 pass, while 0, 2.5 and 4 are
            // refused.
            if (value.x != std::floor(value.x) || value.x < 1 ||
                value.x > static_cast<double>(d.choices.size())) {
                return Fail(error, what + ": " + Number(value.x) + " is not a choice from 1 to " +
                                       std::to_string(d.choices.size()));
            }
            return true;
        case PF_Param_CHECKBOX:
            // Any whole number: the module reads "not 0" as checked.
            if (value.x != std::floor(value.x) || value.x < INT32_MIN || value.x > INT32_MAX) {
                return Fail(error, what + ": " + Number(value.x) + " is not 0 or 1");
            }
            return true;
        case PF_Param_POINT:
            // 16.16 holds no more than +-32767 pixels.
            if (std::fabs(value.x) >= 32768.0 || std::fabs(value.y) >= 32768.0) {
                return Fail(error, what + ": (" + Number(value.x) + ", " + Number(value.y) +
                                       ") lies beyond +-32767 pixels");
            }
            return true;
        default: return Fail(error, what + ": no value can be set");
    }
}

// A constant replaces keyframes and a stored value, which ValueAt would otherwise prefer to it. A
// refused value leaves all of them in place.
bool ParamStore::Set(int index, ParamValue value, std::string *error) {
    if (!Check(index, value, error)) return false;
    Slot &slot = defs_[index];
    slot.keys.clear();
    slot.stored = false;
    slot.value = value;
    slot.isSet = true;
    return true;
}

// Takes the numbers as a record would carry them and skips Check, so a slider may end up outside
// its valid range. A bad index is ignored without a message. The constant value is kept but stays
// hidden while stored is true.
void ParamStore::SetStored(int index, int32_t x, int32_t y) {
    if (index < 1 || index >= size()) return;
    Slot &slot = defs_[index];
    slot.keys.clear();
    slot.stored = true;
    slot.storedX = x;
    slot.storedY = y;
}

// Keeps the keys sorted by time with no time twice, which ValueAt needs for its search and its
// division. A finite time is required because a NaN would break that order.
bool ParamStore::SetKeyframe(int index, double timeSeconds, ParamValue value, std::string *error) {
    if (!Check(index, value, error)) return false;
    if (!std::isfinite(timeSeconds)) return Fail(error, "a keyframe needs a finite time");
    defs_[index].stored = false;
    std::vector<Keyframe> &keys = defs_[index].keys;
    auto at = std::lower_bound(keys.begin(), keys.end(), timeSeconds,
                               [](const Keyframe &k, double t) { return k.time < t; });
    // With keys at 0, 1 and 2, time 1 replaces the value of the second key, while 1.5 is inserted
    // before the last.
    if (at != keys.end() && at->time == timeSeconds) {
        at->value = value;
    } else {
        keys.insert(at, Keyframe{timeSeconds, value});
    }
    return true;
}

bool ParamStore::Set(std::string_view name, ParamValue value, std::string *error) {
    const int index = IndexOf(name);
    if (index < 0) return Fail(error, "no parameter named \"" + std::string(name) + "\"");
    return Set(index, value, error);
}

bool ParamStore::SetKeyframe(std::string_view name, double timeSeconds, ParamValue value,
                             std::string *error) {
    const int index = IndexOf(name);
    if (index < 0) return Fail(error, "no parameter named \"" + std::string(name) + "\"");
    return SetKeyframe(index, timeSeconds, value, error);
}

void ParamStore::Reset(int index) {
    if (index < 1 || index >= size()) return;
    Slot &slot = defs_[index];
    slot.keys.clear();
    slot.stored = false;
    // A point goes back to unset, so ValueAt works its percent default out against the layer size
    // again. Marked as set, the percent would be taken for pixels.
    slot.isSet = slot.def.type != PF_Param_POINT;
    slot.value = slot.def.dephault;
}

bool ParamStore::HasKeyframes(int index) const {
    return index >= 0 && index < size() && !defs_[index].keys.empty();
}

// The first source present wins: stored numbers, then keyframes, then the constant, then a point's
// percent default. An index out of range throws from at().
ParamValue ParamStore::ValueAt(int index, double timeSeconds, A_long layerWidth,
                               A_long layerHeight) const {
    const Slot &slot = defs_.at(index);
    if (slot.stored) {
        if (IsHeld(slot.def.type)) return {double(slot.storedX), double(slot.storedY)};
        return {FromFixed(slot.storedX), FromFixed(slot.storedY)};
    }
    const std::vector<Keyframe> &keys = slot.keys;
    if (!keys.empty()) {
        // Written as a negation so that a NaN time also gets the first value. Outside the keys the
        // nearest end value holds; there is no extrapolation.
        if (!(timeSeconds > keys.front().time)) return keys.front().value;
        if (timeSeconds >= keys.back().time) return keys.back().value;
        // The time now lies strictly between the first and last key, so next is neither begin nor
        // end and the key before it exists. A single key never gets this far.
        auto next = std::upper_bound(keys.begin(), keys.end(), timeSeconds,
                                     [](double t, const Keyframe &k) { return t < k.time; });
        const Keyframe &b = *next;
        const Keyframe &a = *(next - 1);
        if (IsHeld(slot.def.type)) return a.value;
        // The times differ, so the divisor is above zero. With 10 at 1 s and 20 at 3 s, time 1.5
        // gives f = 0.25 and a value of 12.5.
        const double f = (timeSeconds - a.time) / (b.time - a.time);
        return {a.value.x + (b.value.x - a.value.x) * f, a.value.y + (b.value.y - a.value.y) * f};
    }
    if (slot.isSet) return slot.value;
    // A point at its default: percent of the layer.
    return {slot.def.dephault.x * layerWidth / 100.0, slot.def.dephault.y * layerHeight / 100.0};
}

// Starts from the record as registered and replaces just the value and the string pointers. Those
// pointers lead into this store, so the filled record must not be used after the store is cleared,
// destroyed or given another parameter.
void ParamStore::FillRecord(int index, double timeSeconds, A_long layerWidth, A_long layerHeight,
                            int downsample, PF_ParamDef *out) const {
    const Slot &slot = defs_.at(index);
    *out = slot.def.record;
    if (index == 0) return;
    const ParamValue v = ValueAt(index, timeSeconds, layerWidth, layerHeight);
    switch (slot.def.type) {
        case PF_Param_FIX_SLIDER: out->u.fd.value = FixedOf(v.x); break;
        case PF_Param_POPUP:
            // The cast drops no fraction: Check admits whole numbers alone, stored values are
            // integers and held types are not interpolated.
            out->u.pd.value = static_cast<PF_ParamValue>(v.x);
            out->u.pd.u.namesptr = slot.popupNames.c_str();
            break;
        case PF_Param_CHECKBOX:
            out->u.bd.value = static_cast<PF_ParamValue>(v.x);
            out->u.bd.u.nameptr = slot.def.label.c_str();
            break;
        case PF_Param_POINT: {
            // A stored value is already what the record carries; ValueAt gives
            // it back exactly, so only the downsample must be kept off it.
            const double n = slot.stored || downsample < 1 ? 1.0 : static_cast<double>(downsample);
            // Points are given in full-size pixels and the effect sees them at the reduced size: x
            // = 100 with downsample 4 is written as 25. A downsample below 1 counts as 1, which
            // also avoids dividing by zero.
            out->u.td.x_value = FixedOf(v.x / n);
            out->u.td.y_value = FixedOf(v.y / n);
            break;
        }
        default: break;
    }
}

}  // namespace refhost
