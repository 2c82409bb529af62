/*
 * Describes the effect's parameters to the host and reads their values back as BendParams.
 * SetupParams registers the records that MakeParamDefinition builds. Later the values come either
 * from an array the caller already holds or, through CheckoutParams, from the host one at a time.
 * Both ways convert the amount from 16.16 to double and leave points in fixed point. A checkout
 * the host refuses is answered with the same definitions, with point percentages scaled to the
 * layer.
 */
#include "params/bend_params.h"

#include <cstdint>
#include <cstring>
#include <limits>

#include "host/fixed_point.h"
#include "host/suite_cache.h"
#include "params/param_definitions.h"

namespace curvix {

namespace {

double FixedToDouble(PF_Fixed value) {
    return double(value) * kPixelsPerFixed;
}

PF_ParamDef CheckoutValue(PF_InData *inData, ParamId index, A_long time, A_long timeStep,
                          A_u_long timeScale) {
    const PF_InteractCallbacks &inter = inData->inter;
    // Both callbacks are required before the first is used, so no record is checked out that could
    // not be checked in again.
    if (inter.checkout_param == nullptr || inter.checkin_param == nullptr) ThrowCallbackError();
    PF_ParamDef checkedOut;
    std::memset(&checkedOut, 0, sizeof checkedOut);
    const PF_Err err =
        inter.checkout_param(inData->effect_ref, index, time, timeStep, timeScale, &checkedOut);
    // A failed checkout leaves the record without a value; the default keeps
    // the frame sane (an unbent layer) instead of rendering from garbage.
    const PF_ParamDef value =
        err == PF_Err_NONE ? checkedOut : DefaultParamValue(index, inData->width, inData->height);
    // The host may have taken hold of the record even when it reports a
    // failure, so it always gets it back.
    inter.checkin_param(inData->effect_ref, &checkedOut);
    // A copy made before the checkin, so its numbers stay usable after the host has the record
    // back.
    return value;
}

FixedPoint PointValue(const PF_ParamDef &def) {
    return {def.u.td.x_value, def.u.td.y_value};
}

}  // namespace

void CopyParamName(char (&field)[32], const char *name) {
    // strncpy fills the rest with zeros but writes no terminator when the name is 32 characters or
    // longer; the next line cuts such a name off.
    std::strncpy(field, name, sizeof field);
    field[PF_MAX_EFFECT_PARAM_NAME_LEN] = '\0';
}

// Percent and result are both 16.16. For 50 percent of 1920 pixels: 3276800 * 1920 / 100 =
// 62914560, which is 960 * 65536. The product is over six billion, hence the 64-bit arithmetic.
// Results beyond the fixed range, from 32768 pixels up, are clamped instead of wrapping.
PF_Fixed PercentOfLayer(PF_Fixed percent, A_long layerExtent) {
    const int64_t pixels = int64_t(percent) * layerExtent / 100;
    if (pixels > std::numeric_limits<PF_Fixed>::max()) return std::numeric_limits<PF_Fixed>::max();
    if (pixels < std::numeric_limits<PF_Fixed>::min()) return std::numeric_limits<PF_Fixed>::min();
    return PF_Fixed(pixels);
}

PF_ParamDef MakeParamDefinition(ParamId id) {
    PF_ParamDef def;
    std::memset(&def, 0, sizeof def);
    def.uu.id = id;
    switch (id) {
        case Amount: {
            const FixedSliderDefinition &d = kAmountDefinition;
            def.param_type = PF_Param_FIX_SLIDER;
            CopyParamName(def.name, d.name);
            def.u.fd.value = d.dephault;
            def.u.fd.dephault = d.dephault;
            def.u.fd.valid_min = d.validMin;
            def.u.fd.valid_max = d.validMax;
            def.u.fd.slider_min = d.sliderMin;
            def.u.fd.slider_max = d.sliderMax;
            def.u.fd.precision = d.precision;
            def.u.fd.display_flags = d.displayFlags;
            break;
        }
        case Style: {
            const PopupDefinition &d = kStyleDefinition;
            def.param_type = PF_Param_POPUP;
            CopyParamName(def.name, d.name);
            def.u.pd.value = d.dephault;
            def.u.pd.dephault = A_short(d.dephault);
            def.u.pd.num_choices = d.numChoices;
            // The name above is copied into the record, but the choices are passed as a pointer,
            // so the text has to outlive this function.
            def.u.pd.u.namesptr = d.choices;
            break;
        }
        case AdjustToDistance: {
            const CheckboxDefinition &d = kAdjustToDistanceDefinition;
            def.param_type = PF_Param_CHECKBOX;
            CopyParamName(def.name, d.name);
            def.u.bd.value = d.dephault;
            def.u.bd.dephault = d.dephault;
            def.u.bd.u.nameptr = d.label;
            break;
        }
        case Top:
        case Base: {
            const PointDefinition &d = id == Top ? kTopDefinition : kBaseDefinition;
            def.param_type = PF_Param_POINT;
            CopyParamName(def.name, d.name);
            // For a point, value and default are both percentages of the layer here.
            // DefaultParamValue makes pixels of them; using this record directly as a value would
            // misplace the point.
            def.u.td.x_value = d.xPercent;
            def.u.td.y_value = d.yPercent;
            def.u.td.x_dephault = d.xPercent;
            def.u.td.y_dephault = d.yPercent;
            def.u.td.restrict_bounds = d.restrictBounds;
            break;
        }
        // No definition belongs to these two, so the record returns with its id set and the rest
        // zero.
        case Input:
        case NumParams: break;
    }
    return def;
}

// Only points depend on the layer's size; the other kinds are returned as MakeParamDefinition
// built them.
PF_ParamDef DefaultParamValue(ParamId id, A_long layerWidth, A_long layerHeight) {
    PF_ParamDef def = MakeParamDefinition(id);
    if (def.param_type == PF_Param_POINT) {
        def.u.td.x_value = PercentOfLayer(def.u.td.x_dephault, layerWidth);
        def.u.td.y_value = PercentOfLayer(def.u.td.y_dephault, layerHeight);
    }
    return def;
}

PF_Err SetupParams(PF_InData *inData, PF_OutData *outData) {
    if (inData->inter.add_param == nullptr) ThrowCallbackError();
    // Relies on the ids from Amount to Base being consecutive and in the order in which the host
    // should number them. Input is not registered here.
    for (int id = Amount; id <= Base; ++id) {
        PF_ParamDef def = MakeParamDefinition(ParamId(id));
        // Append at the end: the ids follow the order of addition.
        const PF_Err err = inData->inter.add_param(inData->effect_ref, -1, &def);
        // The first refusal ends the setup with the host's own code, and num_params is left unset.
        if (err != PF_Err_NONE) return err;
    }
    outData->num_params = NumParams;
    return PF_Err_NONE;
}

// Reads the array without checks or defaults: the entries from all five ids must point to filled
// records.
BendParams ReadParamsFromArray(PF_ParamDef *const *params) {
    BendParams values;
    values.amount = FixedToDouble(params[Amount]->u.fd.value);
    values.style = BendStyle(params[Style]->u.pd.value);
    values.adjustToDistance = params[AdjustToDistance]->u.bd.value != 0;
    values.top = PointValue(*params[Top]);
    values.base = PointValue(*params[Base]);
    return values;
}

// Each value is checked out and back in before the next is requested, all at the frame's current
// time. A refused parameter falls back to its own default without affecting the others.
BendParams CheckoutParams(PF_InData *inData) {
    const A_long time = inData->current_time;
    const A_long step = inData->time_step;
    const A_u_long scale = inData->time_scale;
    BendParams values;
    values.base = PointValue(CheckoutValue(inData, Base, time, step, scale));
    values.top = PointValue(CheckoutValue(inData, Top, time, step, scale));
    values.amount = CheckoutFixedSlider(inData, Amount, time, step, scale);
    values.adjustToDistance = CheckoutCheckbox(inData, AdjustToDistance, time, step, scale);
    values.style = BendStyle(CheckoutValue(inData, Style, time, step, scale).u.pd.value);
    return values;
}

bool CheckoutCheckbox(PF_InData *inData, ParamId index, A_long time, A_long timeStep,
                      A_u_long timeScale) {
    return CheckoutValue(inData, index, time, timeStep, timeScale).u.bd.value != 0;
}

double CheckoutFixedSlider(PF_InData *inData, ParamId index, A_long time, A_long timeStep,
                           A_u_long timeScale) {
    return FixedToDouble(CheckoutValue(inData, index, time, timeStep, timeScale).u.fd.value);
}

}  // namespace curvix
