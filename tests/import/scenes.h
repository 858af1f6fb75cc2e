// glTF scenes the importer tests build: each returns the builder, so a test
// can change one thing before writing it.
#pragma once

#include <vector>

#include "gltf_builder.h"
#include "import_fixture.h"

struct CubeFace {
    float n[3], u[3], v[3];  // normal; directions in which glTF u and v grow
};
extern const CubeFace kCubeFaces[6];

// A mesh with one primitive: a cube of half extent 0.5 (24 vertices, no
// tangents) and the given material (-1: none). Returns the mesh index.
int add_cube_mesh(GltfBuilder* g, int material);
// A one-triangle mesh; with a morph target moving vertex 2 by (0, 0, 1).
int add_triangle_mesh(GltfBuilder* g, bool morph_target);
// A scene over the given root nodes.
void add_scene(GltfBuilder* g, const std::vector<int>& roots);
// A channel with its sampler in animation 0.
void add_channel(GltfBuilder* g, int node, const char* path, const std::vector<float>& times,
                 const std::vector<float>& values, const char* interpolation = "LINEAR");

// Textured, normal-mapped box: material with base colour factor and map,
// normal map, metallic-roughness map (G 128, B 255), factors metallic 0.5,
// roughness 1; nearest filter, clamp to edge. Node at (1, 2, 3), turned 90
// degrees about glTF Y.
GltfBuilder textured_box();
// An animated node (translation, rotation, stepped scale) with a child, and a
// node hidden by scaling it to zero halfway.
GltfBuilder animated_nodes();
// A two-bone skinned strip whose second bone turns 90 degrees about Z.
GltfBuilder skinned_strip();
// A three-joint skinned ribbon (glTF x in [-0.3, 0.3], y in [0, 3], facing
// +Z, 13 rows of 2 vertices) under an "Armature" node: joints J0 at y 0, J1
// at y 1, J2 at y 2 (each a child of the one before); every vertex weighted
// between up to three joints; inverse bind matrices of the bind pose times a
// scale of kRigBindScale. Over one second (linear keys at 0 and 1 s) the
// armature moves from kRigArmatureFrom to kRigArmatureTo, J1 turns
// kRigJ1Angle about Z and J2 kRigJ2Angle about X. The skinned node "Ribbon"
// has a transform of its own (glTF ignores it). Red material; camera "Cam" at
// (0, 1.5, 7) looking along -Z, vertical field of view 0.8.
GltfBuilder skinned_rig();
// The same rig whose mesh has `primitives` copies of the ribbon, copy p moved
// by p x kRigCopyStep along x in its own space and coloured by material p
// (red, green, blue, ...: colour channel p % 3 at 1, the others 0).
GltfBuilder skinned_rig(int primitives);
const double kRigCopyStep = 0.8;
extern const double kRigArmatureFrom[3], kRigArmatureTo[3], kRigArmatureRotZ, kRigArmatureScale;
extern const double kRigJ1Angle, kRigJ2Angle, kRigBindScale;
const int kRigRows = 13;
// Joint weights of a ribbon vertex at glTF height y (three, summing to 1).
void rig_weights(double y, float w[3]);
// The rig's joint matrices (world x inverse bind, in the player's Z-up world)
// at time t seconds.
void rig_joints(double t, Mat joint[3]);

// The converted and noted extensions together: a cube whose material is
// specular-glossiness with a diffuse map under a texture transform, one with
// vertex colours and an unlit material, a spot light, quantised positions
// (KHR_mesh_quantization), two animations; extensions listed as used and
// required.
GltfBuilder extensions_scene();

// Camera "Cam" at (0, 1, 5), second camera "Side" at (5, 1, 0) turned to face
// the origin; a point light at (2, 3, 4); a directional light pointing down.
GltfBuilder camera_and_lights();

// A Blender camera's rotation as its glTF exporter writes it: the Z-up
// quaternion with its vector swizzled to Y-up (pass x, z, -y, w) times the
// exporter's camera correction (-90 degrees about X).
std::vector<double> blender_camera_rotation(double x, double y, double z, double w);
// A scene laid out in Blender (Z up) and written with the structure of its
// glTF exporter (Y up): a red 1 x 1 x 3 pillar standing on the origin, a green
// unit box at (2.5, 0, 0.5), and camera "Camera" at (0, -10, 1.5) looking
// along +Y with a vertical field of view of 0.6.
GltfBuilder blender_pillar_scene();

// animated_nodes() as a.gltf and `text` as t.json in dir; returns "t.json".
std::string write_timeline(const std::string& dir, const std::string& text);
