// The effect's five user parameters: their set-up and the two ways a frame's
// values are read.
#ifndef CURVIX_PARAMS_BEND_PARAMS_H
#define CURVIX_PARAMS_BEND_PARAMS_H

#include <cstdint>

#include "host/effect_api.h"

namespace curvix {

enum ParamId : int32_t {
    Input = 0,
    Amount = 1,
    Style = 2,
    AdjustToDistance = 3,
    Top = 4,
    Base = 5,
    NumParams = 6
};

enum BendStyle : int32_t { Bend = 1, Wavelin = 2, Sharp = 3, Boxer = 4 };

struct FixedPoint {
    PF_Fixed x;
    PF_Fixed y;
};

struct BendParams {
    double amount = 0.0;  // slider units
    BendStyle style = Bend;
    bool adjustToDistance = false;
    FixedPoint top = {};   // 16.16 layer pixels of the current render
    FixedPoint base = {};  // 16.16 layer pixels of the current render
};

// Parameter set-up: adds the five definitions in id order.
PF_Err SetupParams(PF_InData *inData, PF_OutData *outData);

// Frame set-up's reader: the values as the parameter array holds them.
BendParams ReadParamsFromArray(PF_ParamDef *const *params);

// Render's reader: each parameter checked out at the current time and checked
// in again before the next.
BendParams CheckoutParams(PF_InData *inData);

bool CheckoutCheckbox(PF_InData *inData, ParamId index, A_long time, A_long timeStep,
                      A_u_long timeScale);
double CheckoutFixedSlider(PF_InData *inData, ParamId index, A_long time, A_long timeStep,
                           A_u_long timeScale);

}  // namespace curvix

#endif
