// Converting one glTF scene: the state shared by the object, camera and
// light steps. World matrices are sampled once per frame of the scene's
// range (only once when nothing moves) and converted to the player's Z-up
// world on the left: model = (Y-up to Z-up) x glTF world.
#pragma once

#include <string>
#include <vector>

#include "imp.h"
#include "imp_anim.h"
#include "imp_math.h"

struct ImpBox {
    bool valid = false;
    double lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
};

struct ImpSceneBuild {
    ImpContext* ctx = nullptr;
    const tinygltf::Model* m = nullptr;
    const ImpSceneDesc* desc = nullptr;
    DwScene* sc = nullptr;
    std::string scene_name;
    std::vector<int> order;           // the scene's nodes, parents first
    std::vector<int> parent;          // per model node, -1 for roots and foreign nodes
    ImpAnimation anim;
    int32_t first = 0, last = 0;      // the scene's frame range
    std::vector<int32_t> frames;      // sampled frames: every frame of the range, or just `first`
    std::vector<std::vector<ImpMat>> world;                 // [frame][node], already Z-up
    std::vector<std::vector<std::vector<double>>> weights;  // [frame][node] morph weights
    ImpBox bounds;                    // of the objects over every sampled frame, world space
    uint64_t sampled_bytes = 0;       // what world and weights hold, counted in the import's budget
};

// Index into `frames` for a scene frame (clamped).
size_t imp_frame_index(const ImpSceneBuild& b, int32_t frame);
// True when a node's world matrix is the same on every sampled frame.
bool imp_node_static(const ImpSceneBuild& b, int node);
// A node's display name for messages.
std::string imp_node_name(const ImpSceneBuild& b, int node);

// The steps, in order.
bool imp_scene_objects(ImpSceneBuild* b);
bool imp_scene_camera(ImpSceneBuild* b);
bool imp_scene_lights(ImpSceneBuild* b);
