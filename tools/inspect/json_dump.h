// The inspector's JSON view of a read demo: every parsed structure, with the
// stored hashes and whether they match their bytes.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "load_demo.h"

// `messages` are the reader's standard-output lines, kept in the dump.
nlohmann::json inspect_to_json(const Inspection& in, const char* path, const std::vector<std::string>& messages);

// Pieces, for other views of the same data.
nlohmann::json inspect_json_matrix(const float m[16]);
nlohmann::json inspect_json_scene(const Inspection& in, int scene);
