/*
 * Builds small glTF documents in memory for the importer tests. Objects refer to one another by
 * index, so a scene function adds the pieces first (accessors, materials, meshes), then the nodes
 * that use them, and passes the root nodes to add_scene near the end. extensions_scene instead
 * starts from the finished camera_and_lights document and extends it in place. The kRig constants
 * feed both the document from skinned_rig and the matrices from rig_joints, so the file under test
 * and the expected result describe the same motion.
 */
#include "scenes.h"

#include <algorithm>
#include <cmath>

// In each of these rows u x v points into the cube, against the normal, because glTF's v runs down
// the image. The winding test in add_cube_mesh therefore has to correct for it. For +X: (0, 0, -1)
// x (0, -1, 0) = (-1, 0, 0). The extern declaration in scenes.h gives this const table external
// linkage.
const CubeFace kCubeFaces[6] = {
    {{1, 0, 0}, {0, 0, -1}, {0, -1, 0}}, {{-1, 0, 0}, {0, 0, 1}, {0, -1, 0}}, {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}},
    {{0, -1, 0}, {1, 0, 0}, {0, 0, -1}}, {{0, 0, 1}, {1, 0, 0}, {0, -1, 0}},  {{0, 0, -1}, {-1, 0, 0}, {0, -1, 0}},
};

// Faces share no vertices, since a corner needs a different normal and uv on each of its three
// faces: 6 x 4 = 24 vertices and 36 indices.
int add_cube_mesh(GltfBuilder* g, int material) {
    std::vector<float> pos, nrm, uv;
    std::vector<uint16_t> idx;
    for (int f = 0; f < 6; ++f) {
        const CubeFace& cf = kCubeFaces[f];
        // Number of vertices before this face (0, 4, ... 20). It must be read before the corner
        // loop grows pos.
        uint16_t base = uint16_t(pos.size() / 3);
        for (int c = 0; c < 4; ++c) {
            // The corners run around the square: (0,0), (1,0), (1,1), (0,1). Corners 0 and 2 are
            // thus a diagonal, which the two index orders below rely on.
            float u = (c == 1 || c == 2) ? 1.0f : 0.0f, v = (c >= 2) ? 1.0f : 0.0f;
            for (int k = 0; k < 3; ++k) {
                // 2u - 1 maps 0 and 1 to -1 and +1, so the face spans 0.5 either way from its
                // centre. Corner 0 of the +X face: 0.5 * ((1,0,0) - (0,0,-1) - (0,-1,0)) = (0.5,
                // 0.5, 0.5).
                pos.push_back(0.5f * (cf.n[k] + (2 * u - 1) * cf.u[k] + (2 * v - 1) * cf.v[k]));
                nrm.push_back(cf.n[k]);
            }
            uv.push_back(u);
            uv.push_back(v);
        }
        // Counter-clockwise seen from outside, whatever the face's u/v axes.
        float cr[3] = {cf.u[1] * cf.v[2] - cf.u[2] * cf.v[1], cf.u[2] * cf.v[0] - cf.u[0] * cf.v[2],
                       cf.u[0] * cf.v[1] - cf.u[1] * cf.v[0]};
        // The axes are unit length and perpendicular, so this dot product is +1 or -1. For the
        // present table it is -1 on each face, which selects the order 0 2 1, 0 3 2.
        bool ccw = cr[0] * cf.n[0] + cr[1] * cf.n[1] + cr[2] * cf.n[2] > 0;
        for (int i : ccw ? std::vector<int>{0, 1, 2, 0, 2, 3} : std::vector<int>{0, 2, 1, 0, 3, 2})
            idx.push_back(uint16_t(base + i));
    }
    // glTF requires min and max on POSITION accessors and on animation key times; those are the
    // accessors created with true as the last argument.
    json prim = {{"attributes",
                  {{"POSITION", g->floats(pos, "VEC3", true)},
                   {"NORMAL", g->floats(nrm, "VEC3")},
                   {"TEXCOORD_0", g->floats(uv, "VEC2")}}},
                 {"indices", g->ushorts(idx, "SCALAR")}};
    // Index 0 is a real material, hence >= 0. Without the property glTF falls back to its default
    // material.
    if (material >= 0) prim["material"] = material;
    return g->add("meshes", {{"name", "Cube"}, {"primitives", json::array({prim})}});
}

// The primitive has no indices, so the vertices are taken in order: (0,0,0), (1,0,0), (0,1,0),
// counter-clockwise seen from +Z, in agreement with the normals.
int add_triangle_mesh(GltfBuilder* g, bool morph_target) {
    json prim = {{"attributes",
                  {{"POSITION", g->floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3", true)},
                   {"NORMAL", g->floats({0, 0, 1, 0, 0, 1, 0, 0, 1}, "VEC3")}}}};
    json mesh = {{"name", "Tri"}};
    if (morph_target) {
        // Morph targets hold displacements, not positions: the first two vertices stay put and the
        // third moves from (0,1,0) to (0,1,1) at weight 1.
        prim["targets"] = {{{"POSITION", g->floats({0, 0, 0, 0, 0, 0, 0, 0, 1}, "VEC3", true)}}};
        // One weight per target. At 0 the mesh rests in its base shape until something animates
        // the weight.
        mesh["weights"] = {0.0};
    }
    // json::array: a single json in braces is a copy of it to some compilers.
    mesh["primitives"] = json::array({prim});
    return g->add("meshes", mesh);
}

// The default scene is fixed at index 0, so this fits a document that has no scene yet. To add
// roots later, edit the node list of scene 0, as extensions_scene does.
void add_scene(GltfBuilder* g, const std::vector<int>& roots) {
    g->add("scenes", {{"name", "Scene"}, {"nodes", roots}});
    g->doc["scene"] = 0;
}

// The first call creates the animation "Action"; later calls append to animation 0, whichever that
// is. Each call writes its own key times and its own sampler, so channels can have different keys.
void add_channel(GltfBuilder* g, int node, const char* path, const std::vector<float>& times,
                 const std::vector<float>& values, const char* interpolation) {
    // Components per key: 8 values over 2 times give 4 (a rotation), 6 over 2 give 3. times must
    // not be empty, and values must hold one whole value per key.
    int comps = int(values.size() / times.size());
    const char* type = std::string(path) == "weights" ? "SCALAR" : comps == 4 ? "VEC4" : "VEC3";
    if (!g->doc.contains("animations")) g->add("animations", {{"name", "Action"}, {"channels", json::array()}, {"samplers", json::array()}});
    // Taken after the add above, because growing the animations array can move its elements and
    // leave an earlier reference dangling.
    json& a = g->doc["animations"][0];
    int in = g->floats(times, "SCALAR", true), out = g->floats(values, type);
    a["samplers"].push_back({{"input", in}, {"output", out}, {"interpolation", interpolation}});
    // The sampler has to be pushed first: size() - 1 is then its index, local to this animation.
    a["channels"].push_back({{"sampler", a["samplers"].size() - 1}, {"target", {{"node", node}, {"path", path}}}});
}

GltfBuilder textured_box() {
    GltfBuilder g;
    // Four different RGBA texels (red, green, blue, white), so a flipped image or swapped channels
    // would change the picture.
    std::vector<uint8_t> base = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    std::vector<uint8_t> normal(16), mr(16);
    // The normal texel decodes to about (0, 0, 1), since 128 / 255 * 2 - 1 is 0.004: a nearly flat
    // map. In the other map glTF reads roughness from green (128 / 255 = 0.502, times factor 1)
    // and metalness from blue (1, times factor 0.5).
    for (int i = 0; i < 4; ++i) {
        normal[size_t(4 * i)] = 128, normal[size_t(4 * i + 1)] = 128, normal[size_t(4 * i + 2)] = 255, normal[size_t(4 * i + 3)] = 255;
        mr[size_t(4 * i)] = 0, mr[size_t(4 * i + 1)] = 128, mr[size_t(4 * i + 2)] = 255, mr[size_t(4 * i + 3)] = 255;
    }
    int ib = g.png(base, 2, 2), in = g.png(normal, 2, 2), im = g.png(mr, 2, 2);
    g.doc["images"][ib]["name"] = "Box_base";
    g.doc["images"][in]["name"] = "Box_normal";
    g.doc["images"][im]["name"] = "Box_mr";
    // All three textures share this sampler. Nearest filtering keeps the texels of the 2 x 2
    // images from blending into each other.
    int s = g.add("samplers", {{"magFilter", 9728}, {"minFilter", 9728}, {"wrapS", 33071}, {"wrapT", 33071}});
    int tb = g.add("textures", {{"source", ib}, {"sampler", s}});
    int tn = g.add("textures", {{"source", in}, {"sampler", s}});
    int tm = g.add("textures", {{"source", im}, {"sampler", s}});
    // glTF multiplies factor and texel, so the green texel ends at 0.5 and the blue one at 0.25.
    // The three unequal colour factors make a dropped or misordered factor visible.
    int mat = g.add("materials", {{"name", "BoxMat"},
                                  {"pbrMetallicRoughness",
                                   {{"baseColorFactor", {1.0, 0.5, 0.25, 1.0}},
                                    {"baseColorTexture", {{"index", tb}}},
                                    {"metallicFactor", 0.5},
                                    {"roughnessFactor", 1.0},
                                    {"metallicRoughnessTexture", {{"index", tm}}}}},
                                  {"normalTexture", {{"index", tn}}}});
    int mesh = add_cube_mesh(&g, mat);
    // sin and cos of 45 degrees, the half angle of a 90 degree turn. glTF quaternions are ordered
    // x, y, z, w.
    float s45 = float(std::sqrt(0.5));
    int node = g.add("nodes", {{"name", "Box"}, {"mesh", mesh}, {"translation", {1, 2, 3}}, {"rotation", {0, s45, 0, s45}}});
    add_scene(&g, {node});
    return g;
}

GltfBuilder animated_nodes() {
    GltfBuilder g;
    int mesh = add_triangle_mesh(&g, false);
    // Added before its parent, which needs this index for its children list. Child is left out of
    // the scene roots below, as it is reached through Mover.
    int child = g.add("nodes", {{"name", "Child"}, {"mesh", mesh}, {"translation", {0, 1, 0}}});
    int mover = g.add("nodes", {{"name", "Mover"}, {"mesh", mesh}, {"children", {child}}});
    int hider = g.add("nodes", {{"name", "Hider"}, {"mesh", mesh}, {"translation", {0, 0, -2}}});
    float s45 = float(std::sqrt(0.5));
    add_channel(&g, mover, "translation", {0, 1}, {0, 0, 0, 3, 0, 0});
    add_channel(&g, mover, "rotation", {0, 1}, {0, 0, 0, 1, 0, s45, 0, s45});
    // STEP holds scale 1 until 0.5 s, then jumps to 2. The last key lies before the other channels
    // end at 1 s; glTF holds its value from there on.
    add_channel(&g, mover, "scale", {0, 0.5f}, {1, 1, 1, 2, 2, 2}, "STEP");
    add_channel(&g, hider, "scale", {0, 0.5f}, {1, 1, 1, 0, 0, 0}, "STEP");
    add_scene(&g, {mover, hider});
    return g;
}

GltfBuilder skinned_strip() {
    GltfBuilder g;
    // Three rows of two vertices at y 0, 1 and 2.
    std::vector<float> pos = {-0.5f, 0, 0, 0.5f, 0, 0, -0.5f, 1, 0, 0.5f, 1, 0, -0.5f, 2, 0, 0.5f, 2, 0};
    std::vector<float> nrm;
    for (int i = 0; i < 6; ++i) nrm.insert(nrm.end(), {0, 0, 1});
    // Four joint slots per vertex, matched by the weights below: the bottom row follows joint 0,
    // the top row joint 1, and the middle row takes half of each. Unused slots have weight 0.
    std::vector<uint16_t> joints = {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    std::vector<float> weights = {1, 0, 0, 0, 1, 0, 0, 0, 0.5f, 0.5f, 0, 0, 0.5f, 0.5f, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    std::vector<uint16_t> idx = {0, 1, 3, 0, 3, 2, 2, 3, 5, 2, 5, 4};
    json prim = {{"attributes",
                  {{"POSITION", g.floats(pos, "VEC3", true)},
                   {"NORMAL", g.floats(nrm, "VEC3")},
                   {"JOINTS_0", g.ushorts(joints, "VEC4")},
                   {"WEIGHTS_0", g.floats(weights, "VEC4")}}},
                 {"indices", g.ushorts(idx, "SCALAR")}};
    int mesh = g.add("meshes", {{"name", "Strip"}, {"primitives", json::array({prim})}});
    int j1 = g.add("nodes", {{"name", "Bone.001"}, {"translation", {0, 1, 0}}});
    int j0 = g.add("nodes", {{"name", "Bone"}, {"children", {j1}}});
    // Two column-major matrices, with the translation in elements 12 to 14. The first is the
    // identity; the second moves y by -1, undoing the rest height of Bone.001.
    std::vector<float> ibm = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -1, 0, 1};
    // The vertex joint numbers index this list, not the nodes. Bone.001 was added as a node before
    // Bone but is joint 1 here, and the inverse bind matrices follow the same order.
    int skin = g.add("skins", {{"joints", {j0, j1}}, {"inverseBindMatrices", g.floats(ibm, "MAT4")}});
    int body = g.add("nodes", {{"name", "Strip"}, {"mesh", mesh}, {"skin", skin}});
    float s45 = float(std::sqrt(0.5));
    // Ends at 90 degrees about Z. The top vertex (0.5, 2, 0) is (0.5, 1, 0) relative to the bone,
    // turns to (-1, 0.5, 0) and lands at (-1, 1.5, 0).
    add_channel(&g, j1, "rotation", {0, 1}, {0, 0, 0, 1, 0, 0, s45, s45});
    add_scene(&g, {j0, body});
    return g;
}

// Changing a value here moves the document and the expected matrices together. Changing the shape
// of the motion, such as an axis or a key time, needs the same edit in skinned_rig and rig_joints.
const double kRigArmatureFrom[3] = {0.5, -1.0, 0.0}, kRigArmatureTo[3] = {-0.5, -0.8, 0.0};
const double kRigArmatureRotZ = 0.15, kRigArmatureScale = 1.1;
const double kRigJ1Angle = 0.9, kRigJ2Angle = 0.7, kRigBindScale = 0.8;

// Each joint has a tent centred at y = j + 0.5 that falls to zero 1.2 away; the three are then
// divided by their sum. At y 1.5 the raw values 0.2, 1.2, 0.2 become 0.125, 0.75, 0.125. y must
// lie strictly between -0.7 and 3.7, or the sum is zero; the ribbon's rows stay within 0 to 3.
void rig_weights(double y, float w[3]) {
    float sum = 0;
    for (int j = 0; j < 3; ++j) {
        w[j] = float(std::max(0.0, 1.2 - std::fabs(y - (j + 0.5))));
        sum += w[j];
    }
    for (int j = 0; j < 3; ++j) w[j] /= sum;
}

// Follows the keys of skinned_rig for t from 0 to 1 and does not clamp outside that range. Scaling
// the angles by t agrees with glTF's linear rotation keys, because each joint turns about one
// fixed axis starting from the identity.
void rig_joints(double t, Mat joint[3]) {
    Mat arm = mat_translate(kRigArmatureFrom[0] + t * (kRigArmatureTo[0] - kRigArmatureFrom[0]),
                            kRigArmatureFrom[1] + t * (kRigArmatureTo[1] - kRigArmatureFrom[1]),
                            kRigArmatureFrom[2] + t * (kRigArmatureTo[2] - kRigArmatureFrom[2]));
    // Translation, then rotation, then scale, the order in which glTF composes a node's transform.
    arm = mat_mul(arm, mat_mul(mat_rotate(kRigArmatureRotZ, 0, 0, 1),
                               mat_scale(kRigArmatureScale, kRigArmatureScale, kRigArmatureScale)));
    Mat world[3];
    world[0] = arm;
    // The unit translation stands to the left of the rotation, so the joint turns about its own
    // origin, one unit up its parent's Y axis.
    world[1] = mat_mul(world[0], mat_mul(mat_translate(0, 1, 0), mat_rotate(kRigJ1Angle * t, 0, 0, 1)));
    world[2] = mat_mul(world[1], mat_mul(mat_translate(0, 1, 0), mat_rotate(kRigJ2Angle * t, 1, 0, 0)));
    for (int j = 0; j < 3; ++j) {
        // The vertex is shifted down by j first and scaled afterwards, so the combined translation
        // is -0.8 j, or -1.6 for joint 2. This must equal the matrices written in skinned_rig.
        Mat ibm = mat_mul(mat_scale(kRigBindScale, kRigBindScale, kRigBindScale), mat_translate(0, -j, 0));
        // The axis change is applied on the left alone: the matrices take vertices in the mesh's
        // Y-up space and give positions in the Z-up world.
        joint[j] = mat_mul(mat_y_up(), mat_mul(world[j], ibm));
    }
}

GltfBuilder skinned_rig() { return skinned_rig(1); }

GltfBuilder skinned_rig(int primitives) {
    GltfBuilder g;
    std::vector<float> pos, nrm, weights;
    std::vector<uint16_t> joints, idx;
    for (int r = 0; r < kRigRows; ++r) {
        // Rows are 0.25 apart, from 0 to 3. skinning_test.cpp computes the same heights to get its
        // expected positions.
        float y = 3.0f * float(r) / float(kRigRows - 1);
        float w[3];
        rig_weights(y, w);
        for (float x : {-0.3f, 0.3f}) {
            pos.insert(pos.end(), {x, y, 0.0f});
            nrm.insert(nrm.end(), {0.0f, 0.0f, 1.0f});
            // Three joints are in use; the fourth slot repeats joint 0 with weight 0, as the
            // attribute has four components.
            joints.insert(joints.end(), {0, 1, 2, 0});
            weights.insert(weights.end(), {w[0], w[1], w[2], 0.0f});
        }
        if (r > 0) {
            // Joins this row to the one before: a and b are the lower left and right vertices, c
            // and d the upper ones. Row 1 gives triangles 0 1 3 and 0 3 2, counter-clockwise seen
            // from +Z.
            uint16_t a = uint16_t(2 * r - 2), b = uint16_t(a + 1), c = uint16_t(a + 2), d = uint16_t(a + 3);
            idx.insert(idx.end(), {a, b, d, a, d, c});
        }
    }
    json prims = json::array();
    for (int p = 0; p < primitives; ++p) {
        const char* names[3] = {"Red", "Green", "Blue"};
        json color = {0.0, 0.0, 0.0, 1.0};
        color[size_t(p % 3)] = 1.0;
        // Names run out after three while the colours repeat, so primitive 3 is red again but
        // called "Copy 3".
        int mat = g.add("materials", {{"name", p < 3 ? names[p] : "Copy " + std::to_string(p)},
                                      {"pbrMetallicRoughness", {{"baseColorFactor", color}, {"metallicFactor", 0.0}}}});
        std::vector<float> moved = pos;
        // Shifts x alone. The weights depend on y, so the same joints and weights serve each copy.
        // At 0.8 per step, ribbons 0.6 wide keep a gap of 0.2 in the mesh's own space.
        for (size_t v = 0; v < moved.size(); v += 3) moved[v] += float(p * kRigCopyStep);
        prims.push_back({{"attributes",
                          {{"POSITION", g.floats(moved, "VEC3", true)},
                           {"NORMAL", g.floats(nrm, "VEC3")},
                           {"JOINTS_0", g.ushorts(joints, "VEC4")},
                           {"WEIGHTS_0", g.floats(weights, "VEC4")}}},
                         {"indices", g.ushorts(idx, "SCALAR")},
                         {"material", mat}});
    }
    int mesh = g.add("meshes", {{"name", "Ribbon"}, {"primitives", prims}});
    int j2 = g.add("nodes", {{"name", "J2"}, {"translation", {0, 1, 0}}});
    int j1 = g.add("nodes", {{"name", "J1"}, {"translation", {0, 1, 0}}, {"children", {j2}}});
    int j0 = g.add("nodes", {{"name", "J0"}, {"children", {j1}}});
    // A quaternion holds half the angle: 0.15 gives sin and cos of 0.075.
    double hz = kRigArmatureRotZ / 2;
    int arm = g.add("nodes", {{"name", "Armature"},
                              {"translation", {kRigArmatureFrom[0], kRigArmatureFrom[1], kRigArmatureFrom[2]}},
                              {"rotation", {0, 0, std::sin(hz), std::cos(hz)}},
                              {"scale", {kRigArmatureScale, kRigArmatureScale, kRigArmatureScale}},
                              {"children", {j0}}});
    // Bind pose: joint j at height j; the inverse bind matrix also scales.
    std::vector<float> ibm;
    // Column-major, so element 13 is the y translation. Joint 2 takes (0, 2, 0) to 0.8 * 2 - 1.6 =
    // 0, its own origin.
    for (int j = 0; j < 3; ++j) {
        float s = float(kRigBindScale);
        std::vector<float> m = {s, 0, 0, 0, 0, s, 0, 0, 0, 0, s, 0, 0, -s * float(j), 0, 1};
        ibm.insert(ibm.end(), m.begin(), m.end());
    }
    int skin = g.add("skins", {{"joints", {j0, j1, j2}}, {"inverseBindMatrices", g.floats(ibm, "MAT4")}, {"skeleton", j0}});
    // This offset and scale must not reach the result: an importer that applied them would draw
    // the ribbon displaced and twice as large.
    int body = g.add("nodes", {{"name", "Ribbon"}, {"mesh", mesh}, {"skin", skin}, {"translation", {5, 0, 0}}, {"scale", {2, 2, 2}}});
    int cam = g.add("cameras", {{"name", "Cam"}, {"type", "perspective"},
                                {"perspective", {{"yfov", 0.8}, {"znear", 0.1}, {"zfar", 100.0}, {"aspectRatio", 16.0 / 9.0}}}});
    int n_cam = g.add("nodes", {{"name", "Cam"}, {"camera", cam}, {"translation", {0, 1.5, 7}}});
    // The first key repeats the node's rest translation. Rotation and scale have no channel and
    // keep the node's values.
    add_channel(&g, arm, "translation", {0, 1},
                {float(kRigArmatureFrom[0]), float(kRigArmatureFrom[1]), float(kRigArmatureFrom[2]),
                 float(kRigArmatureTo[0]), float(kRigArmatureTo[1]), float(kRigArmatureTo[2])});
    // Half angles again, 0.45 for J1 about Z and 0.35 for J2 about X, matching the axes in
    // rig_joints.
    float a1 = float(kRigJ1Angle / 2), a2 = float(kRigJ2Angle / 2);
    add_channel(&g, j1, "rotation", {0, 1}, {0, 0, 0, 1, 0, 0, std::sin(a1), std::cos(a1)});
    add_channel(&g, j2, "rotation", {0, 1}, {0, 0, 0, 1, std::sin(a2), 0, 0, std::cos(a2)});
    add_scene(&g, {arm, body, n_cam});
    return g;
}

GltfBuilder extensions_scene() {
    GltfBuilder g = camera_and_lights();
    std::vector<uint8_t> px = {255, 128, 0, 255, 0, 128, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255};
    int tex = g.add("textures", {{"source", g.png(px, 2, 2)}});
    // The extension scales the uv before adding the offset: (1, 1) becomes (2.5, 2).
    json transform = {{"offset", {0.5, 0}}, {"scale", {2, 2}}};
    json diffuse = {{"index", tex}, {"extensions", {{"KHR_texture_transform", transform}}}};
    json sg = {{"diffuseFactor", {0.8, 0.8, 0.8, 1.0}},
               {"specularFactor", {0.5, 0.5, 0.5}},
               {"glossinessFactor", 0.7},
               {"diffuseTexture", diffuse}};
    int old = g.add("materials", {{"name", "Old"}, {"extensions", {{"KHR_materials_pbrSpecularGlossiness", sg}}}});
    int flat = g.add("materials", {{"name", "Flat"}, {"extensions", {{"KHR_materials_unlit", json::object()}}}});
    int a = add_cube_mesh(&g, old), b = add_cube_mesh(&g, flat);
    // One RGBA colour for each of the cube's 24 vertices. glTF requires equal counts across a
    // primitive's attributes, so this number has to follow add_cube_mesh.
    g.doc["meshes"][size_t(b)]["primitives"][0]["attributes"]["COLOR_0"] =
        g.floats(std::vector<float>(24 * 4, 0.5f), "VEC4");
    // Positions as normalised shorts, scaled back by the node.
    std::vector<uint16_t> q = {0, 0, 0, 32767, 0, 0, 0, 32767, 0};
    int qpos = g.ushorts(q, "VEC3");
    // The accessor was made for unsigned shorts and is relabelled as signed. The bytes can stay,
    // because values up to 32767 look the same in both types; normalised, 32767 reads as 1.
    g.doc["accessors"][size_t(qpos)]["componentType"] = 5122;
    g.doc["accessors"][size_t(qpos)]["normalized"] = true;
    g.doc["accessors"][size_t(qpos)]["min"] = {0, 0, 0};
    g.doc["accessors"][size_t(qpos)]["max"] = {1, 1, 0};
    int tri = g.add("meshes", {{"name", "Quantised"}, {"primitives", {{{"attributes", {{"POSITION", qpos}}}}}}});
    // Becomes light 2, after Lamp and Sun from camera_and_lights. The Spot node below refers to it
    // by that number.
    g.doc["extensions"]["KHR_lights_punctual"]["lights"].push_back(
        {{"name", "Cone"}, {"type", "spot"}, {"intensity", 500.0}, {"spot", {{"outerConeAngle", 0.4}}}});
    // The roots are copied out, extended and written back, which keeps the nodes camera_and_lights
    // put there.
    std::vector<int> roots = g.doc["scenes"][0]["nodes"];
    roots.push_back(g.add("nodes", {{"name", "A"}, {"mesh", a}, {"translation", {-2, 0, 0}}}));
    int nb = g.add("nodes", {{"name", "B"}, {"mesh", b}, {"translation", {2, 0, 0}}});
    roots.push_back(nb);
    roots.push_back(g.add("nodes", {{"mesh", tri}, {"scale", {2, 2, 2}}}));
    roots.push_back(g.add("nodes", {{"name", "Spot"}, {"translation", {0, 3, 0}}, {"extensions", {{"KHR_lights_punctual", {{"light", 2}}}}}}));
    g.doc["scenes"][0]["nodes"] = roots;
    // Has to come before "Second" is added: add_channel creates "Action" when there is no
    // animation yet, and otherwise would append to whatever stands at index 0.
    add_channel(&g, nb, "translation", {0, 1}, {2, 0, 0, 2, 1, 0});
    // Sampler 0 is this animation's own. It names no interpolation, which glTF takes as LINEAR,
    // and it runs to 2 s where "Action" ends at 1 s.
    g.add("animations", {{"name", "Second"},
                         {"channels", {{{"sampler", 0}, {"target", {{"node", nb}, {"path", "scale"}}}}}},
                         {"samplers", {{{"input", g.floats({0, 2}, "SCALAR", true)}, {"output", g.floats({1, 1, 1, 2, 2, 2}, "VEC3")}}}}});
    // Replaces the list set by camera_and_lights, so the lights extension has to be named again.
    g.doc["extensionsUsed"] = {"KHR_lights_punctual", "KHR_materials_pbrSpecularGlossiness", "KHR_texture_transform",
                               "KHR_materials_unlit", "KHR_mesh_quantization", "KHR_materials_emissive_strength",
                               "EXT_lights_image_based"};
    g.doc["extensionsRequired"] = {"KHR_mesh_quantization", "KHR_texture_transform"};
    return g;
}

GltfBuilder camera_and_lights() {
    GltfBuilder g;
    int mesh = add_triangle_mesh(&g, false);
    int obj = g.add("nodes", {{"name", "Tri"}, {"mesh", mesh}});
    int cam = g.add("cameras", {{"name", "CamData"}, {"type", "perspective"},
                                {"perspective", {{"yfov", 0.7}, {"znear", 0.05}, {"zfar", 200.0}, {"aspectRatio", 1.5}}}});
    // Has neither a name nor an aspect ratio; glTF makes both optional.
    int side = g.add("cameras", {{"type", "perspective"}, {"perspective", {{"yfov", 0.9}, {"znear", 0.05}, {"zfar", 200.0}}}});
    float s45 = float(std::sqrt(0.5));
    int n_cam = g.add("nodes", {{"name", "Cam"}, {"camera", cam}, {"translation", {0, 1, 5}}});
    // A glTF camera looks along its local -Z. 90 degrees about Y turns that to -X, from x 5
    // towards the Y axis.
    int n_side = g.add("nodes", {{"name", "Side"}, {"camera", side}, {"translation", {5, 1, 0}}, {"rotation", {0, s45, 0, s45}}});
    g.doc["extensionsUsed"] = {"KHR_lights_punctual"};
    // Nodes pick a light by its place in this list: Lamp is 0 and Sun is 1.
    g.doc["extensions"] = {{"KHR_lights_punctual",
                            {{"lights",
                              {{{"name", "Lamp"}, {"type", "point"}, {"color", {1.0, 0.5, 0.25}}, {"intensity", 100.0}},
                               {{"name", "Sun"}, {"type", "directional"}, {"color", {1.0, 0.9, 0.8}}, {"intensity", 3.0}}}}}}};
    int lamp = g.add("nodes", {{"name", "Lamp"}, {"translation", {2, 3, 4}}, {"extensions", {{"KHR_lights_punctual", {{"light", 0}}}}}});
    // -90 degrees about X turns the light's local -Z to -Y, straight down.
    int sun = g.add("nodes", {{"name", "Sun"}, {"rotation", {-s45, 0, 0, s45}}, {"extensions", {{"KHR_lights_punctual", {{"light", 1}}}}}});
    add_scene(&g, {obj, n_cam, n_side, lamp, sun});
    return g;
}

// Expects the vector part already in Y-up order and does no swizzle itself. The correction is the
// right-hand factor, so it acts in the camera's own axes; quaternion products do not commute, and
// swapping the factors would give another rotation.
std::vector<double> blender_camera_rotation(double x, double y, double z, double w) {
    const double cx = -std::sqrt(0.5), cw = std::sqrt(0.5);
    // (x, y, z, w) * (cx, 0, 0, cw)
    return {w * cx + cw * x, cw * y + z * cx, cw * z - y * cx, w * cw - x * cx};
}

GltfBuilder blender_pillar_scene() {
    GltfBuilder g;
    g.doc["asset"]["generator"] = "Khronos glTF Blender I/O (structure rebuilt by the nivra tests)";
    int red = g.add("materials", {{"name", "Red"},
                                  {"pbrMetallicRoughness", {{"baseColorFactor", {1.0, 0.0, 0.0, 1.0}}, {"metallicFactor", 0.0}}}});
    int green = g.add("materials", {{"name", "Green"},
                                    {"pbrMetallicRoughness", {{"baseColorFactor", {0.0, 1.0, 0.0, 1.0}}, {"metallicFactor", 0.0}}}});
    int pillar_mesh = add_cube_mesh(&g, red), box_mesh = add_cube_mesh(&g, green);
    // Blender (x, y, z) -> glTF (x, z, -y); scales swap their y and z.
    int pillar = g.add("nodes", {{"name", "Pillar"}, {"mesh", pillar_mesh}, {"translation", {0, 1.5, 0}}, {"scale", {1, 3, 1}}});
    int box = g.add("nodes", {{"name", "Box"}, {"mesh", box_mesh}, {"translation", {2.5, 0.5, 0}}});
    // Blender's camera at (0, -10, 1.5), turned 90 degrees about X: it looks along +Y.
    int cam = g.add("cameras", {{"name", "Camera"}, {"type", "perspective"},
                                {"perspective", {{"yfov", 0.6}, {"znear", 0.1}, {"zfar", 100.0}, {"aspectRatio", 16.0 / 9.0}}}});
    const double s45 = std::sqrt(0.5);
    // (0, -10, 1.5) maps to (0, 1.5, 10). The 90 degree turn has no y or z part, so swizzling
    // leaves it as it is, and the correction cancels it to the identity (0, 0, 0, 1): the camera
    // looks along glTF -Z, which is Blender's +Y.
    int camera = g.add("nodes", {{"name", "Camera"},
                                 {"camera", cam},
                                 {"translation", {0, 1.5, 10}},
                                 {"rotation", blender_camera_rotation(s45, 0, 0, s45)}});
    add_scene(&g, {pillar, box, camera});
    return g;
}

// The model is written under the fixed name a.gltf, so text can refer to it by that name. The
// returned name does not include dir.
std::string write_timeline(const std::string& dir, const std::string& text) {
    animated_nodes().write_gltf(dir + "/a.gltf");
    write_text(dir + "/t.json", text);
    return "t.json";
}
