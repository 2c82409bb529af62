// The host's parameter store: definitions deep-copied, values checked,
// keyframes interpolated, records made at a render's resolution.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "refhost/param_store.h"

namespace {

// Builds parameter definitions by hand, adds them to a refhost::ParamStore and reads the results
// back through ValueAt, as doubles, and FillRecord, as the records an effect receives. The fixture
// adds one parameter of each kind in a fixed order, and its tests address them by the resulting
// index; the last test uses empty stores of its own. Expected record values go through Fix, which
// scales by 65536, so 6.25 becomes 409600.
constexpr PF_Fixed Fix(double v) {
    return static_cast<PF_Fixed>(v * 65536.0);
}

// Valid range and slider range start out equal; a test that needs them to disagree changes one
// afterwards. The record is zeroed and the copy stops one byte short, so even a name that fills
// the field stays terminated.
PF_ParamDef Slider(const char *name, double lo, double hi, double dephault) {
    PF_ParamDef d{};
    d.param_type = PF_Param_FIX_SLIDER;
    std::strncpy(d.name, name, sizeof d.name - 1);
    d.u.fd.valid_min = d.u.fd.slider_min = Fix(lo);
    d.u.fd.valid_max = d.u.fd.slider_max = Fix(hi);
    d.u.fd.dephault = d.u.fd.value = Fix(dephault);
    return d;
}

// Only the pointer to the names is stored, so the text must stay alive until the definition has
// been added. The count is passed separately, which lets a test announce a number that does not
// match the names. Choices count from 1, hence the default.
PF_ParamDef Popup(const char *name, const char *names, int count) {
    PF_ParamDef d{};
    d.param_type = PF_Param_POPUP;
    std::strncpy(d.name, name, sizeof d.name - 1);
    d.u.pd.num_choices = static_cast<A_short>(count);
    d.u.pd.dephault = d.u.pd.value = 1;
    d.u.pd.u.namesptr = names;
    return d;
}

// The name stays empty and the label is held by pointer, so a lookup by name has only the label to
// go by. Value and default stay 0, unchecked.
PF_ParamDef Checkbox(const char *label) {
    PF_ParamDef d{};
    d.param_type = PF_Param_CHECKBOX;
    d.u.bd.u.nameptr = label;
    return d;
}

// The defaults are percentages of the layer, not pixels: 50 is stored as 50 * 65536 and becomes x
// = 100 on a layer 200 wide.
PF_ParamDef Point(const char *name, double xPercent, double yPercent) {
    PF_ParamDef d{};
    d.param_type = PF_Param_POINT;
    std::strncpy(d.name, name, sizeof d.name - 1);
    d.u.td.x_dephault = d.u.td.x_value = Fix(xPercent);
    d.u.td.y_dephault = d.u.td.y_value = Fix(yPercent);
    return d;
}

// Indices 1 to 4: slider, popup, checkbox, point.
class ParamStoreTest : public testing::Test {
protected:
    // The order of the Add calls decides the indices every test below relies on. A failed
    // assertion here keeps the test body from running on a half-filled store.
    void SetUp() override {
        std::string error;
        // The store must keep its own copies of the module's strings.
        char names[] = "Bend|Wavelin|Sharp|Boxer";
        char label[] = "Adjust To Distance";
        ASSERT_TRUE(store.Add(Slider("Amount", -250, 250, 0), &error)) << error;
        ASSERT_TRUE(store.Add(Popup("Style", names, 4), &error)) << error;
        ASSERT_TRUE(store.Add(Checkbox(label), &error)) << error;
        ASSERT_TRUE(store.Add(Point("Top", 50, 25), &error)) << error;
        // Wiping the arrays while they are still in scope exposes a store that kept the pointers:
        // it would read empty strings later. String literals passed directly could not show that.
        std::memset(names, 0, sizeof names);
        std::memset(label, 0, sizeof label);
    }

    // The layer is fixed at 200 x 100, which matters only where a point's percentage default has
    // to be turned into pixels.
    refhost::ParamValue At(int index, double t) const { return store.ValueAt(index, t, 200, 100); }

    refhost::ParamStore store;
};

TEST_F(ParamStoreTest, DefinitionsAreCopiedWithTheirStrings) {
    // Four definitions were added, yet the size is 5, because index 0 is taken before the first
    // Add.
    ASSERT_EQ(store.size(), 5);
    EXPECT_EQ(store.IndexOf("Style"), 2);
    EXPECT_EQ(store.IndexOf("Adjust To Distance"), 3);  // a nameless checkbox goes by its label
    EXPECT_EQ(store.IndexOf("Nothing"), -1);
    std::string error;
    EXPECT_TRUE(store.Set("Adjust To Distance", 1.0, &error)) << error;
    EXPECT_FALSE(store.Set("Nothing", 1.0, &error));
    EXPECT_EQ(error, "no parameter named \"Nothing\"");

    PF_ParamDef record{};
    store.FillRecord(2, 0.0, 200, 100, 1, &record);
    EXPECT_STREQ(record.u.pd.u.namesptr, "Bend|Wavelin|Sharp|Boxer");
    store.FillRecord(3, 0.0, 200, 100, 1, &record);
    EXPECT_STREQ(record.u.bd.u.nameptr, "Adjust To Distance");
    EXPECT_EQ(store.definition(2).choices.size(), 4u);
}

TEST_F(ParamStoreTest, SlidersAndPointsAreLinearPopupsAndCheckboxesHeld) {
    std::string error;
    ASSERT_TRUE(store.SetKeyframe(1, 2.0, {10.0, 0}, &error)) << error;
    ASSERT_TRUE(store.SetKeyframe(1, 0.0, {-10.0, 0}, &error)) << error;  // out of order on purpose
    ASSERT_TRUE(store.SetKeyframe(2, 0.0, {1, 0}, &error));
    ASSERT_TRUE(store.SetKeyframe(2, 2.0, {3, 0}, &error));
    ASSERT_TRUE(store.SetKeyframe(3, 0.0, {0, 0}, &error));
    ASSERT_TRUE(store.SetKeyframe(3, 2.0, {1, 0}, &error));
    ASSERT_TRUE(store.SetKeyframe(4, 0.0, {10, 20}, &error));
    ASSERT_TRUE(store.SetKeyframe(4, 2.0, {30, 60}, &error));

    struct Case {
        double t;
        double amount, style, checkbox, x, y;
    };
    // At 1.99 the linear parameters are 0.995 of the way along: the amount is -10 + 20 * 0.995 =
    // 9.9 and the point's y is 20 + 40 * 0.995 = 59.8. The popup and the checkbox still hold their
    // first key and jump exactly at 2.0.
    const Case cases[] = {
        {-1.0, -10, 1, 0, 10, 20},  // before the first keyframe: the first
        {0.0, -10, 1, 0, 10, 20},  {0.5, -5, 1, 0, 15, 30}, {1.99, 9.9, 1, 0, 29.9, 59.8},
        {2.0, 10, 3, 1, 30, 60},   {5.0, 10, 3, 1, 30, 60},  // after the last: the last
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.t);
        EXPECT_NEAR(At(1, c.t).x, c.amount, 1e-9);
        // Held values are never blended, so they are compared exactly, unlike the interpolated
        // ones, which get a tolerance.
        EXPECT_EQ(At(2, c.t).x, c.style);
        EXPECT_EQ(At(3, c.t).x, c.checkbox);
        EXPECT_NEAR(At(4, c.t).x, c.x, 1e-9);
        EXPECT_NEAR(At(4, c.t).y, c.y, 1e-9);
    }

    // A constant value replaces the keyframes.
    ASSERT_TRUE(store.Set(1, 42.0, &error));
    EXPECT_FALSE(store.HasKeyframes(1));
    EXPECT_EQ(At(1, 0.5).x, 42.0);
}

TEST_F(ParamStoreTest, RecordsAreAtTheRendersResolution) {
    // An unset point is its default, percent of the full-resolution layer:
    // (50 %, 25 %) of 200 x 100 is (100, 25); at 1/4 that is (25, 6.25).
    PF_ParamDef record{};
    store.FillRecord(4, 0.0, 200, 100, 4, &record);
    EXPECT_EQ(record.u.td.x_value, Fix(25));
    EXPECT_EQ(record.u.td.y_value, Fix(6.25));

    std::string error;
    // Once set, a point is in full-resolution pixels rather than percent, so a downsample of 2
    // halves (-3, 7) to (-1.5, 3.5). The negative coordinate shows that points outside the layer
    // are kept.
    ASSERT_TRUE(store.Set(4, {-3, 7}, &error));
    ASSERT_TRUE(store.Set(1, -0.5, &error));
    store.FillRecord(4, 0.0, 200, 100, 2, &record);
    EXPECT_EQ(record.u.td.x_value, Fix(-1.5));
    EXPECT_EQ(record.u.td.y_value, Fix(3.5));
    store.FillRecord(1, 0.0, 200, 100, 2, &record);  // sliders do not scale
    // This is -0.5 * 65536. Had the slider been scaled like a point, it would read -16384.
    EXPECT_EQ(record.u.fd.value, -32768);
    // The same record held a point just before, so its type and name must be replaced along with
    // its value.
    EXPECT_EQ(record.param_type, PF_Param_FIX_SLIDER);
    EXPECT_STREQ(record.name, "Amount");
}

TEST_F(ParamStoreTest, StoredValuesReachTheRecordAsTheyAre) {
    // Whatever 32-bit value a fuzzer stores, at any downsample, and replacing
    // keyframes: no rounding, no scaling, no clamping to the ranges.
    std::string error;
    ASSERT_TRUE(store.SetKeyframe(4, 1.0, {10, 10}, &error)) << error;
    for (const int32_t v : {INT32_MIN, -1, 0, 1, 0x12345, INT32_MAX}) {
        // The second argument matters for the point, where ~v gives y a value different from x, so
        // swapped or shared coordinates show up. Many of these values break the definitions'
        // rules, such as 0 for a popup whose choices start at 1, and must still come back.
        for (int index = 1; index <= 4; ++index) store.SetStored(index, v, ~v);
        EXPECT_FALSE(store.HasKeyframes(4));
        PF_ParamDef record{};
        // The downsample of 3 would reveal any scaling: 0x12345 is 74565 and would turn into
        // 24855.
        store.FillRecord(1, 0.0, 200, 100, 3, &record);
        EXPECT_EQ(record.u.fd.value, v);
        store.FillRecord(2, 0.0, 200, 100, 3, &record);
        EXPECT_EQ(record.u.pd.value, v);
        EXPECT_STREQ(record.u.pd.u.namesptr, "Bend|Wavelin|Sharp|Boxer");
        store.FillRecord(3, 0.0, 200, 100, 3, &record);
        EXPECT_EQ(record.u.bd.value, v);
        store.FillRecord(4, 0.0, 200, 100, 3, &record);
        EXPECT_EQ(record.u.td.x_value, v);
        EXPECT_EQ(record.u.td.y_value, ~v);
    }
}

TEST_F(ParamStoreTest, RejectsValuesTheDefinitionDoesNotAllow) {
    struct Case {
        int index;
        refhost::ParamValue value;
        const char *reason;
    };
    // The point limit follows from the 16.16 format: 32768 * 65536 is 2^31, one more than a signed
    // 32-bit value can hold. Index 0 is refused although size() counts it, and 5 is the first
    // index past the four added parameters.
    const Case cases[] = {
        {1, {250.5, 0}, "Amount: 250.5 is outside -250 to 250"},
        {1, {NAN, 0}, "not a finite number"},
        {2, {0, 0}, "not a choice from 1 to 4"},
        {2, {5, 0}, "not a choice from 1 to 4"},
        {2, {1.5, 0}, "not a choice"},
        {3, {0.5, 0}, "Adjust To Distance: 0.5 is not 0 or 1"},
        {4, {32768, 0}, "beyond +-32767 pixels"},
        {4, {0, -40000}, "beyond +-32767 pixels"},
        {0, {0, 0}, "no parameter 0"},
        {5, {0, 0}, "no parameter 5 (the module has 4)"},
    };
    for (const Case &c : cases) {
        std::string error;
        EXPECT_FALSE(store.Set(c.index, c.value, &error)) << c.reason;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
    // Both parameters still read their defaults after several refused values each, so checking has
    // to come before storing.
    EXPECT_EQ(At(1, 0).x, 0.0) << "a refused value changes nothing";
    EXPECT_EQ(At(2, 0).x, 1.0);
}

TEST(ParamStoreDefinitions, RejectsDefinitionsThatMakeNoSense) {
    struct Case {
        PF_ParamDef def;
        const char *reason;
    };
    PF_ParamDef outOfOrder = Slider("S", 0, 10, 0);
    // Only the slider's upper end moves, giving a slider range of 0 to 20 around a valid range of
    // 0 to 10.
    outOfOrder.u.fd.slider_max = Fix(20);
    PF_ParamDef unknown{};
    unknown.param_type = 42;
    const Case cases[] = {
        {Popup("P", "A|B", 3), "announces 3 choices but names 2"},
        {Popup("P", nullptr, 1), "popup without names"},
        {outOfOrder, "does not lie in valid range"},
        {Slider("S", 0, 10, 11), "default of S: 11 is outside 0 to 10"},
        {unknown, "no parameter of type 42"},
    };
    for (const Case &c : cases) {
        // Each case gets a new store, so the size of 1 checked below is index 0 alone and cannot
        // be left over from an earlier case.
        refhost::ParamStore store;
        std::string error;
        EXPECT_FALSE(store.Add(c.def, &error)) << c.reason;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_EQ(store.size(), 1) << "nothing half-added";
    }
}

}  // namespace
