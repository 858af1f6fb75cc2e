/*
 * Turns an embedded file's name into a path, without checking that it exists.
 */
#include "embedded_source.h"

std::string embedded_source_path(const std::string& name) {
    if (name == "shaders/view_lut.bin") return NIVRA_BINARY_DIR "/generated/view_lut.bin";
    return NIVRA_SOURCE_DIR "/" + name;
}
