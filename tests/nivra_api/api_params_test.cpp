// The host's declarations the scripts take instead of their own: the
// tunable parameters (one table, handed out by index) and the capacities.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "base/demo.h"
#include "base/params.h"
#include "lua_harness.h"
#include "nivra_api/nivra_api.h"

// Walks the whole table by index, then tries indices outside it, for both the parameters and their
// pairs.
TEST(ApiParams, InfoAndPairsByIndexAndNothingPastTheEnds) {
    for (int i = 0; i < PARAM_COUNT; ++i) {
        const char* name = nullptr;
        // The -1 start values show that a call filled the outputs, unless a table entry is itself
        // -1.
        double value = -1, lo = -1, hi = -1;
        ASSERT_EQ(nivra_param_info(i, &name, &value, &lo, &hi), 1) << i;
        EXPECT_STREQ(name, PARAMS[i].name);
        EXPECT_EQ(value, PARAMS[i].value);
        EXPECT_EQ(lo, PARAMS[i].min);
        EXPECT_EQ(hi, PARAMS[i].max);
        // Also checks the table itself: each default must lie within its own range, ends included.
        EXPECT_LE(lo, value);
        EXPECT_LE(value, hi);
        // Each output is optional, and the return value still reports a valid index.
        EXPECT_EQ(nivra_param_info(i, nullptr, nullptr, nullptr, nullptr), 1);
        // The host's value store starts at the defaults.
        EXPECT_EQ(nivra_get_param(i), float(PARAMS[i].value));
    }
    for (int i = 0; i < PARAM_PAIR_COUNT; ++i) {
        int x = -1, y = -1;
        ASSERT_EQ(nivra_param_pair(i, &x, &y), 1);
        EXPECT_EQ(x, PARAM_PAIRS[i][0]);
        EXPECT_EQ(y, PARAM_PAIRS[i][1]);
        // A pair must name two different parameters, both inside the table.
        EXPECT_TRUE(x >= 0 && x < PARAM_COUNT && y >= 0 && y < PARAM_COUNT && x != y) << i;
    }
    // One below the start, one past the end and a far larger index must all return 0 and leave the
    // outputs as they were.
    for (int bad : {-1, int(PARAM_COUNT), 1 << 30}) {
        const char* name = "kept";
        double value = 7;
        EXPECT_EQ(nivra_param_info(bad, &name, &value, nullptr, nullptr), 0);
        EXPECT_STREQ(name, "kept");
        EXPECT_EQ(value, 7);
    }
    int x = 7;
    EXPECT_EQ(nivra_param_pair(PARAM_PAIR_COUNT, &x, nullptr), 0);
    EXPECT_EQ(nivra_param_pair(-1, &x, nullptr), 0);
    EXPECT_EQ(x, 7);
}

TEST(ApiParams, ScriptsTakeTheHostsTable) {
    std::string want;
    for (int i = 0; i < PARAM_COUNT; ++i) {
        char line[96];
        // Seventeen significant digits tell any two doubles apart, so equal text means the script
        // got the exact values and not rounded ones.
        snprintf(line, sizeof line, "%s %.17g %.17g %.17g;", PARAMS[i].name, PARAMS[i].value, PARAMS[i].min,
                 PARAMS[i].max);
        want += line;
    }
    // The script's names and values count from 0 like the host's, but each range is a Lua pair
    // with the minimum at 1 and the maximum at 2.
    EXPECT_EQ(lua_eval("local P, t = require('params'), {} "
                       "for i = 0, P.count - 1 do t[#t + 1] = string.format('%s %.17g %.17g %.17g;', "
                       "P.names[i], P.values[i], P.ranges[i][1], P.ranges[i][2]) end "
                       "return table.concat(t)"),
              want);
    // Pins the first pair's label and the index of gamma, so reordering the parameters ahead of
    // gamma changes the expected 5.
    EXPECT_EQ(lua_eval("local P = require('params') return P.pair_count .. ' ' .. P.pair_names[0] .. '|' .. "
                       "P.INDEX.gamma"),
              std::to_string(PARAM_PAIR_COUNT) + " 1: X=exposure        Y=saturation|5");
}

// The scripts size their tables by the host's capacities.
TEST(ApiParams, ScriptsTakeTheHostsCapacities) {
    EXPECT_EQ(nivra_scene_max_lights(), int(SCENE_MAX_LIGHTS));
    EXPECT_EQ(nivra_scene_max_meshes(), int(SCENE_MAX_MESHES));
    // The batcher exposes no capacity of its own here, so the length of its groups table is
    // compared with the mesh limit.
    EXPECT_EQ(lua_eval("local gl = require('gl') return gl.MAX_LIGHTS .. ' ' .. gl.MAX_MESHES .. ' ' .. "
                       "require('uniforms').MAX_LIGHTS .. ' ' .. #require('batcher').groups"),
              std::to_string(SCENE_MAX_LIGHTS) + " " + std::to_string(SCENE_MAX_MESHES) + " " +
                  std::to_string(SCENE_MAX_LIGHTS) + " " + std::to_string(SCENE_MAX_MESHES));
}
