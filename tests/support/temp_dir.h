// Private temporary directories for tests. A directory that cannot be made
// fails the calling test and yields an empty path; removal deletes only a
// directory this helper made, so a failed set-up can never turn into a
// recursive delete of someone else's tree (as root in CI: all of /tmp).
#pragma once

#include <string>

// A new directory "nivra_<tag>_XXXXXX" (mkdtemp, mode 0700) under $TMPDIR,
// else /tmp. On failure: a non-fatal test failure and "".
std::string test_make_temp_dir(const std::string& tag);
// Deletes a directory made by test_make_temp_dir and everything in it.
// Anything else (an empty path, a path it did not make) is left untouched;
// a non-empty path it did not make also fails the test. Returns true when it
// deleted the tree.
bool test_remove_temp_dir(const std::string& dir);
