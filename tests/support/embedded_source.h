// Where the bytes of an embedded file's row come from: the source tree, or
// for the one file the build generates (Filmic's table) the build tree.
#pragma once

#include <string>

std::string embedded_source_path(const std::string& name);
