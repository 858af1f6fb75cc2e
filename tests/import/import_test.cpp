// nivra-import on glTF scenes built here: each output is read back with the
// player's reader, and its values at chosen frames are compared with values
// computed from the glTF (Y-up turned Z-up, texture rows flipped, ...).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "import_fixture.h"
#include "mathutil/mathutil.h"
#include "scene_keys/scene_eval.h"
#include "scenes.h"

namespace {

const double kTol = 2e-3;

template <typename T>
void expect_matrix(const T* got, const Mat& want, double tol, const std::string& what) {
    for (int k = 0; k < 16; ++k) EXPECT_NEAR(got[k], want[size_t(k)], tol) << what << " element " << k;
}

Mat model_at(const Scene& sc, int draw, float frame) {
    float m[16];
    mesh_compute_model(&sc, &sc.meshes[draw], frame, m);
    return Mat(m, m + 16);
}

struct Imported {
    std::string dir, out;
    ProcessResult run;
    LoadedDemo demo;
};

// Writes the builder as .glb (or .gltf), imports it, reads the result.
void import_one(const GltfBuilder& g, bool glb, const std::string& extra, Imported* r) {
    r->dir = import_temp_dir();
    std::string in = r->dir + (glb ? "/scene.glb" : "/scene.gltf");
    if (glb) {
        g.write_glb(in);
    } else {
        g.write_gltf(in);
    }
    r->out = r->dir + "/out.demo";
    r->run = run_import(in + " -o " + r->out + " " + extra);
    ASSERT_EQ(r->run.status, 0) << r->run.err;
    ASSERT_TRUE(load_demo_file(r->out, &r->demo));
    ASSERT_EQ(r->demo.demo->scene_count, 1);
}

TEST(Import, TexturedNormalMappedBoxFromGlb) {
    Imported r;
    import_one(textured_box(), true, "", &r);
    const Demo& d = *r.demo.demo;
    const Scene& sc = d.scenes[0];
    ASSERT_EQ(sc.mesh_count, 1);
    ASSERT_EQ(d.mesh_count, 1);
    EXPECT_EQ(d.meshes[0].mode, 0u);
    // Base colour, normal, metallic and roughness maps, with the sampler's modes.
    ASSERT_EQ(r.demo.textures.size(), 4u);
    const SceneMesh& m = sc.meshes[0];
    ASSERT_TRUE(m.tex >= 0 && m.normal_tex >= 0 && m.metallic_tex >= 0 && m.roughness_tex >= 0);
    EXPECT_EQ(r.demo.textures[size_t(m.tex)].non_color, 0u);
    EXPECT_EQ(r.demo.textures[size_t(m.tex)].name, "Box_base_basecolor.avif");
    for (int slot : {m.normal_tex, m.metallic_tex, m.roughness_tex}) EXPECT_NE(r.demo.textures[size_t(slot)].non_color, 0u);
    for (const CapturedTexture& t : r.demo.textures) {
        EXPECT_EQ(t.filter, 1u) << t.name;
        EXPECT_EQ(t.wrap, 1u) << t.name;
        ASSERT_EQ(t.width, 2) << t.name;
    }
    // Metallic = blue x metallic factor (255 x 0.5), roughness = green x 1.
    EXPECT_NEAR(r.demo.textures[size_t(m.metallic_tex)].rgba[0], 128, 1);
    EXPECT_NEAR(r.demo.textures[size_t(m.roughness_tex)].rgba[0], 128, 1);
    EXPECT_FLOAT_EQ(m.metallic_val, 0.5f);
    EXPECT_FLOAT_EQ(m.roughness_val, 1.0f);
    // The base map's top row (red, green) is the decoded buffer's last row.
    const CapturedTexture& base = r.demo.textures[size_t(m.tex)];
    EXPECT_EQ(base.rgba[8], 255);
    EXPECT_EQ(base.rgba[9], 0);
    ASSERT_EQ(m.color_key_count, 1);
    EXPECT_FLOAT_EQ(m.color_keys[0].rgba[1], 0.5f);
    EXPECT_FLOAT_EQ(m.color_keys[0].rgba[2], 0.25f);

    // Node at (1, 2, 3) turned about glTF's Y (up), seen in the Z-up world.
    Mat want = mat_mul(mat_y_up(), mat_mul(mat_translate(1, 2, 3), mat_rotate(M_PI / 2, 0, 1, 0)));
    expect_matrix(model_at(sc, 0, 0).data(), want, kTol, "model");
    double p[3] = {0, 0, 0}, w[3];
    mat_apply(want, p, w);
    EXPECT_NEAR(w[0], 1, 1e-9);
    EXPECT_NEAR(w[1], -3, 1e-9);
    EXPECT_NEAR(w[2], 2, 1e-9);

    // Geometry: positions as in the file, v flipped, tangents generated along
    // u with the handedness of the flipped v.
    ASSERT_EQ(m.geom_key_count, 1);
    const CapturedGeom& geom = r.demo.geom(m.geom_keys[0]);
    ASSERT_EQ(geom.stride, 12);
    ASSERT_EQ(geom.vertices.size(), 24u * 12u);
    for (int f = 0; f < 6; ++f) {
        const CubeFace& cf = kCubeFaces[f];
        for (int c = 0; c < 4; ++c) {
            const float* v = &geom.vertices[size_t((4 * f + c) * 12)];
            float u = (c == 1 || c == 2) ? 1.0f : 0.0f, vv = (c >= 2) ? 1.0f : 0.0f;
            for (int k = 0; k < 3; ++k) {
                EXPECT_NEAR(v[k], 0.5f * (cf.n[k] + (2 * u - 1) * cf.u[k] + (2 * vv - 1) * cf.v[k]), 1e-4);
                EXPECT_NEAR(v[3 + k], cf.n[k], 1e-3);
                EXPECT_NEAR(v[8 + k], cf.u[k], 1e-3) << "tangent of face " << f;
            }
            EXPECT_NEAR(v[6], u, 1e-3);
            EXPECT_NEAR(v[7], 1.0f - vv, 1e-3);
            // bitangent = cross(n, t) x w points where the flipped v grows: -v axis.
            float b[3] = {cf.n[1] * cf.u[2] - cf.n[2] * cf.u[1], cf.n[2] * cf.u[0] - cf.n[0] * cf.u[2],
                          cf.n[0] * cf.u[1] - cf.n[1] * cf.u[0]};
            float dot = -(b[0] * cf.v[0] + b[1] * cf.v[1] + b[2] * cf.v[2]);
            EXPECT_EQ(v[11], dot > 0 ? 1.0f : -1.0f) << "handedness of face " << f;
        }
    }
    // A still scene: ten seconds at the default 30 fps, one strip over it.
    EXPECT_EQ(sc.frame_start, 0);
    EXPECT_EQ(sc.frame_end, 299);
    ASSERT_EQ(d.strip_count, 1);
    EXPECT_EQ(d.strips[0].gend, 300);
    EXPECT_FLOAT_EQ(d.fps, 30.0f);
}

TEST(Import, NodeAnimationSampledAtTheFrameRate) {
    Imported r;
    import_one(animated_nodes(), false, "--fps 30", &r);
    const Scene& sc = r.demo.demo->scenes[0];
    EXPECT_EQ(sc.frame_start, 0);
    EXPECT_EQ(sc.frame_end, 30);
    ASSERT_EQ(sc.mesh_count, 3);  // Mover, Child, Hider in node order
    for (int f : {0, 7, 14, 15, 22, 30}) {
        double t = f / 30.0;
        Mat mover = mat_mul(mat_translate(3 * t, 0, 0), mat_mul(mat_rotate(t * M_PI / 2, 0, 1, 0),
                                                                f >= 15 ? mat_scale(2, 2, 2) : mat_identity()));
        Mat want = mat_mul(mat_y_up(), mover);
        expect_matrix(model_at(sc, 0, float(f)).data(), want, kTol, "mover at " + std::to_string(f));
        expect_matrix(model_at(sc, 1, float(f)).data(), mat_mul(want, mat_translate(0, 1, 0)), 3 * kTol,
                      "child at " + std::to_string(f));
    }
    // Scaled to zero from frame 15 on: hidden there.
    EXPECT_TRUE(mesh_visible_at_frame(&sc.meshes[2], 14.0f));
    EXPECT_FALSE(mesh_visible_at_frame(&sc.meshes[2], 15.0f));
    EXPECT_FALSE(mesh_visible_at_frame(&sc.meshes[2], 30.0f));
    EXPECT_TRUE(mesh_visible_at_frame(&sc.meshes[0], 30.0f));
}

TEST(Import, MorphTargetWeightsBecomeGeometryKeys) {
    GltfBuilder g;
    int mesh = add_triangle_mesh(&g, true);
    int node = g.add("nodes", {{"name", "Blob"}, {"mesh", mesh}});
    add_channel(&g, node, "weights", {0, 1}, {0, 1});
    add_scene(&g, {node});
    Imported r;
    import_one(g, false, "--fps 10", &r);
    const Demo& d = *r.demo.demo;
    ASSERT_EQ(d.mesh_count, 1);
    EXPECT_EQ(d.meshes[0].mode, 1u);
    const SceneMesh& m = d.scenes[0].meshes[0];
    ASSERT_EQ(m.geom_key_count, 11);
    for (int k : {0, 3, 10}) {
        EXPECT_EQ(m.geom_keys[k].frame, k);
        ASSERT_NE(m.geom_keys[k].cpu_vertices, nullptr);  // kept so the player blends between keys
        const CapturedGeom& geom = r.demo.geom(m.geom_keys[k]);
        ASSERT_EQ(geom.stride, 8);
        EXPECT_NEAR(geom.vertices[2 * 8 + 2], k / 10.0, 1e-4) << "vertex 2 z at key " << k;
        EXPECT_NEAR(geom.vertices[1 * 8 + 0], 1.0, 1e-4);
    }
}

TEST(Import, SkinnedStripBakedToVertexAnimation) {
    Imported r;
    import_one(skinned_strip(), false, "", &r);
    const Demo& d = *r.demo.demo;
    ASSERT_EQ(d.mesh_count, 1);
    EXPECT_EQ(d.meshes[0].mode, 2u);
    const SceneMesh& m = d.scenes[0].meshes[0];
    EXPECT_EQ(m.vat_frame_start, 0);
    const int step = std::max(m.vat_frame_step, 1), rows = m.vat_frame_count;
    ASSERT_GE((rows - 1) * step, 30);
    ASSERT_EQ(m.vat_vertex_count, 6);
    ASSERT_GE(m.vat_pos_tex, 1u);
    const std::vector<float>& tex = r.demo.vat[m.vat_pos_tex - 1];
    ASSERT_EQ(tex.size(), size_t(rows) * 6u * 4u);
    // The player adds the texture's offsets to the rest shape.
    ASSERT_GE(m.geom_key_count, 1);
    const CapturedGeom& base = r.demo.geom(m.geom_keys[0]);
    ASSERT_EQ(base.vertices.size(), size_t(6 * base.stride));
    const double rest[6][2] = {{-0.5, 0}, {0.5, 0}, {-0.5, 1}, {0.5, 1}, {-0.5, 2}, {0.5, 2}};
    for (int f : {0, 10, 30}) {
        double a = M_PI / 2 * f / 30.0;
        Mat bone1 = mat_mul(mat_translate(0, 1, 0), mat_mul(mat_rotate(a, 0, 0, 1), mat_translate(0, -1, 0)));
        for (int v = 0; v < 6; ++v) {
            double p[3] = {rest[v][0], rest[v][1], 0}, q[3], want[3];
            mat_apply(bone1, p, q);
            double w1 = v < 2 ? 0.0 : v < 4 ? 0.5 : 1.0;
            for (int k = 0; k < 3; ++k) q[k] = (1 - w1) * p[k] + w1 * q[k];
            mat_apply(mat_y_up(), q, want);
            for (int k = 0; k < 3; ++k)
            {
                // The player's blend of the rows around frame f.
                const int r0 = std::min(f / step, rows - 1), r1 = std::min(r0 + 1, rows - 1);
                const double w = double(f - r0 * step) / step;
                const double t0 = tex[size_t((r0 * 6 + v) * 4 + k)], t1 = tex[size_t((r1 * 6 + v) * 4 + k)];
                EXPECT_NEAR(base.vertices[size_t(v * base.stride + k)] + t0 + (t1 - t0) * w, want[k], 8e-3)
                    << "frame " << f << " vertex " << v;
            }
        }
    }
    // The object itself stays at the identity: rest shape and offsets are in the world.
    expect_matrix(model_at(d.scenes[0], 0, 12).data(), mat_identity(), 1e-6, "skinned model");
}

TEST(Import, CameraAndLightsInTheZUpWorld) {
    Imported r;
    import_one(camera_and_lights(), false, "", &r);
    const Scene& sc = r.demo.demo->scenes[0];
    // View = inverse of the camera's world matrix; "Cam" comes first in the scene.
    Mat cam = mat_mul(mat_y_up(), mat_translate(0, 1, 5));
    ASSERT_EQ(sc.cam_key_count, 1);
    expect_matrix(sc.cam_keys[0].m, mat_inverse_rigid(cam), kTol, "view");
    float v[16];
    scene_cam_matrix(&sc, 5.0f, v);
    double eye[3] = {0, 0, 0}, got[3];
    mat_apply(mat_inverse_rigid(Mat(v, v + 16)), eye, got);  // camera position
    EXPECT_NEAR(got[0], 0, kTol);
    EXPECT_NEAR(got[1], -5, kTol);
    EXPECT_NEAR(got[2], 1, kTol);
    EXPECT_FLOAT_EQ(sc.fov, 0.7f);
    EXPECT_FLOAT_EQ(sc.near, 0.05f);
    EXPECT_FLOAT_EQ(sc.far, 200.0f);
    EXPECT_EQ(sc.ortho, 0);
    // Point light: position turned Z-up; colour = colour x candela x 4 pi.
    ASSERT_EQ(sc.light_count, 1);
    float pos[3], col[3];
    interpolate_light(sc.lights[0].keys, sc.lights[0].key_count, 0.0f, pos, col);
    EXPECT_NEAR(pos[0], 2, kTol);
    EXPECT_NEAR(pos[1], -4, kTol);
    EXPECT_NEAR(pos[2], 3, kTol);
    const double k = 100.0 * 4.0 * M_PI;
    EXPECT_NEAR(col[0], 1.0 * k, 1e-6 * k);
    EXPECT_NEAR(col[1], 0.5 * k, 1e-6 * k);
    EXPECT_NEAR(col[2], 0.25 * k, 1e-6 * k);
    // The directional light points down: the sun travels along -Z.
    EXPECT_NEAR(sc.sun_dir[0], 0, 1e-5);
    EXPECT_NEAR(sc.sun_dir[1], 0, 1e-5);
    EXPECT_NEAR(sc.sun_dir[2], -1, 1e-5);
    EXPECT_NEAR(sc.sun_color[0], 3.0, 1e-5);
    EXPECT_NEAR(sc.sun_color[2], 2.4, 1e-5);

    // The inspector prints the same camera.
    ProcessResult ins = run_process(std::string(NIVRA_BINARY_DIR "/tools/inspect/nivra-inspect ") + r.out +
                                        " --scene 0 --local 0", false);
    ASSERT_EQ(ins.status, 0) << ins.err;
    size_t at = ins.out.find("camera matrix");
    ASSERT_NE(at, std::string::npos);
    std::istringstream line(ins.out.substr(at + 13));
    for (int e = 0; e < 16; ++e) {
        double x;
        line >> x;
        EXPECT_NEAR(x, sc.cam_keys[0].m[e], 1e-6);
    }
}

}  // namespace

namespace {

// Blender's default camera as its glTF exporter writes it: Blender's world
// is Z-up, the exporter swaps axes (x, y, z) -> (x, z, -y) for positions and
// quaternion vectors, and turns cameras and lights by -90 degrees about their
// local X (glTF cameras look along -Z with +Y up in a Y-up world). Imported,
// the camera must stand exactly where it stood in Blender, looking the same way.
TEST(Import, BlenderExportedCameraKeepsItsPlace) {
    const double tb[3] = {7.36, -6.93, 4.96};
    const double ax = 63.6 * M_PI / 180, az = 46.7 * M_PI / 180;
    double sx = std::sin(ax / 2), cx = std::cos(ax / 2), sz = std::sin(az / 2), cz = std::cos(az / 2);
    double q[4] = {cz * sx, sz * sx, cx * sz, cz * cx};  // Blender's XYZ Euler: Rz x Rx
    GltfBuilder g;
    int cam = g.add("cameras", {{"type", "perspective"}, {"perspective", {{"yfov", 0.6911}, {"znear", 0.1}, {"zfar", 100.0}}}});
    int node = g.add("nodes", {{"name", "Camera"},
                               {"camera", cam},
                               {"translation", {tb[0], tb[2], -tb[1]}},
                               {"rotation", blender_camera_rotation(q[0], q[2], -q[1], q[3])}});
    int mesh = add_cube_mesh(&g, -1);
    int cube = g.add("nodes", {{"name", "Cube"}, {"mesh", mesh}});
    add_scene(&g, {cube, node});
    Imported r;
    import_one(g, true, "", &r);
    const Scene& sc = r.demo.demo->scenes[0];
    Mat blender = mat_mul(mat_translate(tb[0], tb[1], tb[2]), mat_mul(mat_rotate(az, 0, 0, 1), mat_rotate(ax, 1, 0, 0)));
    float v[16];
    scene_cam_matrix(&sc, 0.0f, v);
    expect_matrix(v, mat_inverse_rigid(blender), kTol, "Blender camera view");
    EXPECT_FLOAT_EQ(sc.fov, 0.6911f);
}

}  // namespace
