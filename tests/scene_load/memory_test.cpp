// Memory the reader asks for because of what a file says: a failed
// allocation fails the load with the truncation line, and what the draws of
// an object copy from it is bounded by the file's size.
#include <gtest/gtest.h>

#include <string>

#include "read_fixture.h"
#include "scene_load/demo_stream.h"

namespace {

// One object with `keys` transform keys and `draws` materials: every draw
// used to get its own copy of the track, 68 bytes per key per draw for 24
// bytes per key in the file.
DwDemo many_draws_of_one_track(int keys, int draws) {
    DwDemo d;
    d.meshes.push_back(dw_mesh_cube());
    DwScene& s = dw_add_scene(&d, "hostile");
    DwObject o = dw_object(0, draws);
    for (int k = 0; k < keys; ++k) o.track.keys.push_back(dw_key(k, 0.001f * k, 0, 0));
    s.objects.push_back(o);
    d.strips.push_back({0, 1, 0, 100, 0});
    return d;
}

// Many one-draw objects naming one large scalar set.
DwDemo many_objects_of_one_set(int keys, int objects) {
    DwDemo d;
    d.meshes.push_back(dw_mesh_cube());
    DwScene& s = dw_add_scene(&d, "hostile");
    DwScalarSet set;
    DwScalarTrack t;
    t.name = "x";
    for (int k = 0; k < keys; ++k) t.keys.push_back({k, 1.0f});
    set.tracks.push_back(t);
    s.sets.push_back(set);
    for (int i = 0; i < objects; ++i) {
        DwObject o = dw_object(0);
        o.set_index = 0;
        s.objects.push_back(o);
    }
    d.strips.push_back({0, 1, 0, 100, 0});
    return d;
}

}  // namespace

TEST(ReaderMemory, CopiesForDrawsStayWithinAMultipleOfTheFile) {
    struct Case {
        const char* name;
        DwDemo demo;
        const char* what;
    } cases[] = {
        {"one track, 4096 draws", many_draws_of_one_track(2000, 4096), "(reading draw transform keys)"},
        {"one set, 4000 objects", many_objects_of_one_set(8000, 4000), "(reading scalar set copies)"},
    };
    for (Case& c : cases) {
        ReadBack rb;
        ASSERT_TRUE(dw_write(c.demo, &rb.bytes)) << c.name;
        EXPECT_LT(rb.bytes.size(), 300000u) << c.name << ": a small file";
        EXPECT_FALSE(rb.read()) << c.name;
        EXPECT_NE(rb.err.find("'fixture.demo' is truncated or corrupt at byte"), std::string::npos)
            << c.name << ": " << rb.err;
        EXPECT_NE(rb.err.find(c.what), std::string::npos) << c.name << ": " << rb.err;
    }
    // The same shapes at a sane size load, every draw with its copy.
    ReadBack ok;
    ASSERT_TRUE(ok.write_and_read(many_draws_of_one_track(100, 8))) << ok.err;
    ASSERT_EQ(ok.demo->scenes[0].mesh_count, 8);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(ok.demo->scenes[0].meshes[i].key_count, 100);
    ReadBack sets;
    ASSERT_TRUE(sets.write_and_read(many_objects_of_one_set(100, 8))) << sets.err;
    EXPECT_EQ(sets.demo->scenes[0].meshes[7].scalar_count, 1);
}

TEST(ReaderMemory, FailedAllocationsFailTheLoadCleanly) {
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(dw_write(fixture_rich(), &bytes));
    int failed = 0;
    for (uint64_t limit : {1ull, 8ull, 24ull, 64ull, 200ull, 1000ull, 4096ull, 1ull << 20}) {
        ReadBack rb;
        rb.bytes = bytes;
        demo_stream_limit_allocations(limit);
        const bool ok = rb.read();
        demo_stream_limit_allocations(0);
        if (!ok) {
            ++failed;
            EXPECT_NE(rb.err.find("is truncated or corrupt at byte"), std::string::npos) << limit << ": " << rb.err;
        }
        if (limit == (1ull << 20)) {
            EXPECT_TRUE(ok) << rb.err;
        }
    }
    EXPECT_GE(failed, 3);
}
