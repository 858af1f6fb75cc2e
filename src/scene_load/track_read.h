// The animation pieces of a scene record: named scalar-track lists, quantised
// transform tracks, expression-driver blocks, and the visibility bitmap built
// from a draw's intervals.
#pragma once

#include <cstdint>

#include "base/demo.h"
#include "scene_load/demo_stream.h"

// A list of named scalar tracks: a new heap array in *out (null with count 0
// for an empty list). False when the stream runs out (nothing is kept then).
bool demo_read_scalar_tracks(DemoStream* s, ScalarTrack** out, int32_t* count);
// A deep copy (names and keys) of count tracks for one draw, charged to the stream's copy budget. False, with
// the stream failed, when the budget or memory runs out (*out stays null).
bool demo_copy_scalar_tracks(DemoStream* s, const ScalarTrack* src, int32_t count, ScalarTrack** out);

// A transform track decoded into a new heap array of matrices (null with
// count 0 when it has no keys). False when the stream runs out.
bool demo_read_trs_track(DemoStream* s, MatrixKey** out, int32_t* count);
// One key: q[0..3] quaternion, q[4..6] translation, q[7..9] scale, each
// dequantised from uint16, into a column-major translation x rotation x scale.
void demo_trs_decode_key(const uint16_t q[10], const float pos_min[3], const float pos_max[3], const float scale_min[3],
                         const float scale_max[3], float m[16]);

// An expression-driver block: a new CameraDriver, or null when absent (and on
// failure, which leaves the stream failed).
CameraDriver* demo_read_driver_block(DemoStream* s);

// Frames of one scene beyond which a visibility bitmap does not reach: a
// draw is invisible there. Keeps a hostile frame range from asking for
// hundreds of megabytes per draw; 2^20 frames are over four hours at 60 fps.
enum { VIS_MAX_FRAMES = 1 << 20 };

// Builds vis_bits over frame_start .. frame_end from the draw's intervals
// (leaves it null when there are none, or when memory runs out: then
// vis_bit_count is 0 and the caller fails the load).
void mesh_build_vis_bits(SceneMesh* mesh, int32_t frame_start, int32_t frame_end);
