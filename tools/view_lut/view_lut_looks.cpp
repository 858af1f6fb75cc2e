/*
 * Look names, where a name's index is also its baked curve's row.
 */
#include "view_lut.h"

const char* const VIEW_LUT_LOOKS[VIEW_LUT_LOOK_COUNT] = {
    "None",          "Very High Contrast", "High Contrast", "Medium High Contrast",
    "Medium Contrast", "Medium Low Contrast", "Low Contrast",  "Very Low Contrast",
};
