// Writes the demo and the music the test release player embeds:
//   make_fixture OUT_DIR   -> OUT_DIR/scene.demo, OUT_DIR/scene.ogg
// The demo is one scene of 48 frames at 24 fps: a camera looking at a cube
// that moves from x = -2 to x = 2. The music is a
// stand-in: bytes the extraction must return unchanged.
#include <cstdio>
#include <string>
#include <vector>

#include "demowriter/demo_writer.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: make_fixture OUT_DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    DwDemo demo;
    demo.fps = 24.0f;
    demo.frame_start = 0;
    demo.frame_end = 48;
    demo.meshes.push_back(dw_mesh_cube());
    DwScene& scene = dw_add_scene(&demo, "embedded");
    scene.frame_start = 0;
    scene.frame_end = 48;
    DwObject cube = dw_object(0);
    cube.track.keys = {dw_key(0, -2, 0, 0), dw_key(48, 2, 0, 0)};
    scene.objects.push_back(cube);
    // A camera 8 units in front of the cube's path, looking at it.
    const float view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -8, 1};
    scene.camera.keys = {dw_key_from_matrix(0, view)};
    demo.strips = {{0, 0, 0, 48, 0}};
    if (!dw_write_file(demo, (dir + "/scene.demo").c_str())) return 1;

    std::vector<unsigned char> music(3000);
    for (size_t i = 0; i < music.size(); ++i) music[i] = static_cast<unsigned char>(i * 7 + 3);
    FILE* f = fopen((dir + "/scene.ogg").c_str(), "wb");
    if (!f) return 1;
    const bool ok = fwrite(music.data(), 1, music.size(), f) == music.size();
    return fclose(f) == 0 && ok ? 0 : 1;
}
