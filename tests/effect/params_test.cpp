// The parameter set against a small scripted host: what each definition holds
// down to the cleared fields, where set-up stops, and what the readers make of
// the values the host hands over, including checkouts that fail.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "params/bend_params.h"
#include "params/param_definitions.h"

namespace curvix {
namespace {

// The callbacks are static functions that find their way back to this object through effect_ref.
// They record what the effect passes in and answer from the scripted values and errors, so a test
// sets those first, calls the code under test, then reads the log and counters.
struct ScriptedHost {
    // add_param
    std::vector<PF_ParamDef> added;
    // Runs parallel to added: entry i is the index passed along with definition i.
    std::vector<PF_ParamIndex> addIndex;
    // Compared with the count after the call is recorded, which is at least 1, so 0 means no
    // refusal.
    int failAddAt = 0;  // 1-based
    PF_Err addError = PF_Err_NONE;

    // checkout_param / checkin_param
    PF_ParamDef values[NumParams] = {};
    PF_Err checkoutError = PF_Err_NONE;
    int checkoutErrorIndex = -1;  // -1: every index
    // One line per call in order: "out index time step scale" for a checkout and "in id" for a
    // checkin.
    std::vector<std::string> log;
    // Checkouts not yet checked in, failed ones included.
    int outstanding = 0;

    PF_InData inData{};

    ScriptedHost() {
        // Holds the object's own address, so a ScriptedHost must not be copied or moved: the
        // copy's callbacks would act on the original.
        inData.effect_ref = this;
        inData.inter.add_param = AddParam;
        inData.inter.checkout_param = Checkout;
        inData.inter.checkin_param = Checkin;
        // Time, step and scale all differ, so arguments passed in the wrong order show in the log.
        inData.current_time = 3003;
        inData.time_step = 1001;
        inData.time_scale = 30000;
        inData.width = 640;
        inData.height = 360;
    }

    static ScriptedHost &Of(PF_ProgPtr ref) { return *static_cast<ScriptedHost *>(ref); }

    static PF_Err AddParam(PF_ProgPtr ref, PF_ParamIndex index, PF_ParamDef *def) {
        ScriptedHost &host = Of(ref);
        // Recorded before the answer is chosen, so a refused definition is stored too. The struct
        // is copied because the caller may reuse its own for the next parameter.
        host.added.push_back(*def);
        host.addIndex.push_back(index);
        return int(host.added.size()) == host.failAddAt ? host.addError : PF_Err_NONE;
    }

    static PF_Err Checkout(PF_ProgPtr ref, PF_ParamIndex index, A_long time, A_long step,
                           A_u_long scale, PF_ParamDef *param) {
        ScriptedHost &host = Of(ref);
        host.log.push_back("out " + std::to_string(index) + " " + std::to_string(time) + " " +
                           std::to_string(step) + " " + std::to_string(scale));
        // Counted before the error is decided, which obliges the effect to check in a failed
        // checkout as well.
        ++host.outstanding;
        if (host.checkoutError != PF_Err_NONE &&
            (host.checkoutErrorIndex < 0 || host.checkoutErrorIndex == index)) {
            // A failed checkout leaves garbage the effect must not read.
            std::memset(param, 0x7f, sizeof *param);
            // Written after the garbage so that Checkin can still log which parameter came back.
            param->uu.id = index;
            return host.checkoutError;
        }
        *param = host.values[index];
        // The stored values are never given an id, so it is filled in here for the matching
        // checkin.
        param->uu.id = index;
        return PF_Err_NONE;
    }

    static PF_Err Checkin(PF_ProgPtr ref, PF_ParamDef *param) {
        ScriptedHost &host = Of(ref);
        host.log.push_back("in " + std::to_string(param->uu.id));
        --host.outstanding;
        return PF_Err_NONE;
    }
};

// True for a size of zero, since there is no byte to object to.
bool AllZero(const void *data, size_t size) {
    const auto *bytes = static_cast<const unsigned char *>(data);
    for (size_t i = 0; i < size; ++i)
        if (bytes[i] != 0) return false;
    return true;
}

// Whole numbers in 16.16 fixed point: Fix(12) is 12 * 65536 = 786432.
constexpr PF_Fixed Fix(int value) {
    return FixedFromInt(value);
}

TEST(SetupParams, AddsTheFiveDefinitionsInIdOrder) {
    ScriptedHost host;
    PF_OutData out{};
    ASSERT_EQ(SetupParams(&host.inData, &out), PF_Err_NONE);
    EXPECT_EQ(out.num_params, 6);
    ASSERT_EQ(host.added.size(), 5u);

    const PF_ParamType types[] = {PF_Param_FIX_SLIDER, PF_Param_POPUP, PF_Param_CHECKBOX,
                                  PF_Param_POINT, PF_Param_POINT};
    const char *names[] = {"Amount", "Style", "", "Top", "Base"};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i + 1);
        const PF_ParamDef &def = host.added[i];
        EXPECT_EQ(host.addIndex[i], -1);
        EXPECT_EQ(def.uu.id, i + 1);
        EXPECT_EQ(def.param_type, types[i]);
        EXPECT_STREQ(def.name, names[i]);
        EXPECT_EQ(def.flags, 0);
        EXPECT_EQ(def.ui_flags, 0);
        EXPECT_EQ(def.ui_width, 0);
        EXPECT_EQ(def.ui_height, 0);
        EXPECT_EQ(def.unused, 0);
        // Runs from the terminator to the end of the field, so leftovers behind a short name are
        // found; for "Top" it starts at byte 3.
        EXPECT_TRUE(
            AllZero(def.name + std::strlen(def.name), sizeof def.name - std::strlen(def.name)));
    }

    const PF_FixedSliderDef &amount = host.added[0].u.fd;
    EXPECT_EQ(amount.value, 0);
    EXPECT_EQ(amount.dephault, 0);
    // Limits are 16.16 values in two's complement: the upper half 0xFF06 is 65286 - 65536 = -250,
    // and 0x00FA is 250. In the same way 0xFF9C is -100 and 0x0064 is 100.
    EXPECT_EQ(amount.valid_min, PF_Fixed(0xFF060000));
    EXPECT_EQ(amount.valid_max, 0x00FA0000);
    EXPECT_EQ(amount.slider_min, PF_Fixed(0xFF9C0000));
    EXPECT_EQ(amount.slider_max, 0x00640000);
    EXPECT_EQ(amount.precision, 1);
    EXPECT_EQ(amount.display_flags, 0);
    EXPECT_TRUE(AllZero(amount.value_str, sizeof amount.value_str));
    EXPECT_TRUE(AllZero(amount.value_desc, sizeof amount.value_desc));

    const PF_PopupDef &style = host.added[1].u.pd;
    // The current value has to equal the default at set-up; popups count from 1, so both name
    // Bend.
    EXPECT_EQ(style.value, 1);
    EXPECT_EQ(style.dephault, 1);
    EXPECT_EQ(style.num_choices, 4);
    EXPECT_STREQ(style.u.namesptr, "Bend|Wavelin|Sharp|Boxer");

    const PF_CheckBoxDef &box = host.added[2].u.bd;
    EXPECT_EQ(box.value, 0);
    EXPECT_EQ(box.dephault, 0);
    EXPECT_STREQ(box.u.nameptr, "Adjust To Distance");

    const PF_PointDef &top = host.added[3].u.td;
    const PF_PointDef &base = host.added[4].u.td;
    // Percentages in fixed point: 0x32 is 50, 0x19 is 25 and 0x4B is 75. The pixel position
    // follows later from the layer's size.
    EXPECT_EQ(top.x_value, 0x00320000);
    EXPECT_EQ(top.y_value, 0x00190000);
    EXPECT_EQ(top.x_dephault, 0x00320000);
    EXPECT_EQ(top.y_dephault, 0x00190000);
    EXPECT_EQ(base.x_value, 0x00320000);
    EXPECT_EQ(base.y_value, 0x004B0000);
    EXPECT_EQ(base.x_dephault, 0x00320000);
    EXPECT_EQ(base.y_dephault, 0x004B0000);
    EXPECT_EQ(top.restrict_bounds, 0);
    EXPECT_EQ(base.restrict_bounds, 0);
}

TEST(SetupParams, StopsAtTheFirstRefusalAndLeavesTheCount) {
    ScriptedHost host;
    host.failAddAt = 3;
    host.addError = PF_Err_INVALID_INDEX;
    PF_OutData out{};
    // A value that set-up would never write, so any change on the failing path is noticed.
    out.num_params = 42;
    EXPECT_EQ(SetupParams(&host.inData, &out), PF_Err_INVALID_INDEX);
    EXPECT_EQ(host.added.size(), 3u);
    EXPECT_EQ(out.num_params, 42);
}

TEST(CopyParamName, CutsAFullLengthNameToThirtyOneCharacters) {
    char field[32];
    std::memset(field, 'x', sizeof field);
    // Forty characters for a 32-byte field: 31 fit and the last byte is kept for the terminator.
    // The field starts full of 'x', so a missing terminator would show.
    const std::string longName(40, 'N');
    CopyParamName(field, longName.c_str());
    EXPECT_EQ(std::string(field), std::string(31, 'N'));

    // The second copy goes over the long name, so bytes 3 to 31 still hold its letters unless the
    // copy clears the rest.
    CopyParamName(field, "Top");
    EXPECT_STREQ(field, "Top");
    EXPECT_TRUE(AllZero(field + 3, sizeof field - 3));
}

// The values both readers must agree on, as the host stores them.
void StoreValues(PF_ParamDef (&values)[NumParams]) {
    values[Amount].u.fd.value = 0x00640000;
    values[Style].u.pd.value = Sharp;
    values[AdjustToDistance].u.bd.value = -7;  // any non-zero value is "on"
    // The extra 1 is the smallest fraction, 1/65536 of a pixel; a reader that rounded to whole
    // pixels would lose it.
    values[Top].u.td.x_value = Fix(12) + 1;
    values[Top].u.td.y_value = -Fix(3);
    values[Base].u.td.x_value = -Fix(40);
    // The largest fixed value, which must pass through without being scaled or overflowing.
    values[Base].u.td.y_value = 0x7FFFFFFF;
}

void ExpectStoredValues(const BendParams &p) {
    EXPECT_EQ(p.amount, 100.0);
    EXPECT_EQ(p.style, Sharp);
    EXPECT_TRUE(p.adjustToDistance);
    EXPECT_EQ(p.top.x, Fix(12) + 1);
    EXPECT_EQ(p.top.y, -Fix(3));
    EXPECT_EQ(p.base.x, -Fix(40));
    EXPECT_EQ(p.base.y, 0x7FFFFFFF);
}

TEST(ReadParams, FromTheArrayAndByCheckoutAgree) {
    ScriptedHost host;
    StoreValues(host.values);
    PF_ParamDef *array[NumParams];
    // The array form holds pointers, as the host's parameter array does; entry 0, the layer, stays
    // zeroed.
    for (int i = 0; i < NumParams; ++i) array[i] = &host.values[i];

    ExpectStoredValues(ReadParamsFromArray(array));
    ExpectStoredValues(CheckoutParams(&host.inData));
}

TEST(ReadParams, SliderAndCheckboxConversions) {
    struct Case {
        PF_Fixed slider;
        double amount;
    } cases[] = {
        {0x00640000, 100.0}, {-32768, -0.5}, {1, 1.0 / 65536}, {PF_Fixed(0xFF060000), -250.0}};
    ScriptedHost host;
    for (const Case &c : cases) {
        host.values[Amount].u.fd.value = c.slider;
        // The time arguments only end up in the log here; the scripted value is the same at any
        // time.
        EXPECT_EQ(CheckoutFixedSlider(&host.inData, Amount, 0, 1, 30), c.amount) << c.slider;
    }
    // 0x10000 has zeros in its lower 16 bits, so a reader that narrowed the value before testing
    // it would take the box for unticked.
    for (PF_ParamValue stored : {0, 1, 2, -1, 0x10000}) {
        host.values[AdjustToDistance].u.bd.value = stored;
        EXPECT_EQ(CheckoutCheckbox(&host.inData, AdjustToDistance, 0, 1, 30), stored != 0)
            << stored;
    }
}

TEST(CheckoutParams, ChecksEachOutAtTheCurrentTimeAndInBeforeTheNext) {
    ScriptedHost host;
    CheckoutParams(&host.inData);
    // The order is fixed as Base, Top, Amount, Adjust To Distance, Style, each returned before the
    // next is taken, so no more than one is out at a time.
    const std::vector<std::string> expected = {
        "out 5 3003 1001 30000", "in 5", "out 4 3003 1001 30000", "in 4",
        "out 1 3003 1001 30000", "in 1", "out 3 3003 1001 30000", "in 3",
        "out 2 3003 1001 30000", "in 2"};
    EXPECT_EQ(host.log, expected);
    EXPECT_EQ(host.outstanding, 0);
}

TEST(CheckoutParams, AFailedCheckoutStandsInTheDefaultAndIsCheckedIn) {
    ScriptedHost host;
    StoreValues(host.values);
    // Neither 201 nor 77 divides evenly, so the defaults have fractions: 100.5 across, and 19.25
    // and 57.75 down. Rounding to whole pixels would fail.
    host.inData.width = 201;
    host.inData.height = 77;
    host.checkoutError = PF_Err_OUT_OF_MEMORY;

    const BendParams p = CheckoutParams(&host.inData);
    EXPECT_EQ(host.outstanding, 0);
    // Five checkouts and five checkins, even though all the checkouts fail.
    EXPECT_EQ(host.log.size(), 10u);
    EXPECT_EQ(p.amount, 0.0);
    EXPECT_EQ(p.style, Bend);
    EXPECT_FALSE(p.adjustToDistance);
    // Percent of the layer the host reports for this render: 50%/25% and 50%/75%.
    EXPECT_EQ(p.top.x, Fix(201) / 2);
    EXPECT_EQ(p.top.y, Fix(77) / 4);
    EXPECT_EQ(p.base.x, Fix(201) / 2);
    EXPECT_EQ(p.base.y, Fix(77) * 3 / 4);

    // One parameter failing leaves the others as the host holds them.
    host.checkoutErrorIndex = Amount;
    // The error is still set but now narrowed to Amount, so the stored values return for the
    // others while Amount stays at its default of 0.
    const BendParams q = CheckoutParams(&host.inData);
    EXPECT_EQ(q.amount, 0.0);
    EXPECT_EQ(q.style, Sharp);
    EXPECT_TRUE(q.adjustToDistance);
    EXPECT_EQ(q.top.x, Fix(12) + 1);
    EXPECT_EQ(host.outstanding, 0);
}

TEST(PercentOfLayer, StaysInsideTheFixedRange) {
    EXPECT_EQ(PercentOfLayer(Fix(50), 3), Fix(3) / 2);
    EXPECT_EQ(PercentOfLayer(Fix(-50), 3), -Fix(3) / 2);
    // 30000 percent of 30000 pixels is 9,000,000, far above the 32767 that 16.16 can hold, so the
    // result stops at the largest value; the negative case stops at the smallest.
    EXPECT_EQ(PercentOfLayer(Fix(30000), 30000), 0x7FFFFFFF);
    EXPECT_EQ(PercentOfLayer(Fix(-30000), 30000), PF_Fixed(0x80000000));
}

}  // namespace
}  // namespace curvix
