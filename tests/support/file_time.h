// Moving a file's modification time, so that a watcher polling file status
// sees a change without waiting for the clock.
#pragma once

#include <string>

// Moves the file's modification time `seconds` forward; fails the calling
// test when the file cannot be touched.
void test_bump_mtime(const std::string& path, int seconds);
