// Kept apart from the rest of the fixture, which the Blender probe also
// links without the glTF builder.
#include "import_fixture.h"

ProcessResult import_builder(const GltfBuilder& g, std::string* demo, const std::string& extra) {
    const std::string dir = import_temp_dir();
    g.write_gltf(dir + "/in.gltf");
    *demo = dir + "/out.demo";
    return run_import(dir + "/in.gltf -o " + *demo + " " + extra);
}
