/*
 * Makes uniquely named temporary directories and deletes them again, with a mutex-guarded set
 * recording each path created. Removal takes the path out of that set first, so only a string
 * handed out earlier is accepted, and only once.
 */
#include "support/temp_dir.h"

#include <ftw.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

namespace {

std::mutex g_lock;
std::set<std::string> g_made;

int remove_entry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

}  // namespace

std::string test_make_temp_dir(const std::string& tag) {
    const char* base = getenv("TMPDIR");
    if (!base || !base[0]) base = "/tmp";
    std::string tmpl = std::string(base) + "/nivra_" + tag + "_XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) {
        ADD_FAILURE() << "cannot create a temporary directory " << tmpl << ": " << strerror(errno);
        return "";
    }
    std::lock_guard<std::mutex> g(g_lock);
    g_made.insert(buf.data());
    return buf.data();
}

bool test_remove_temp_dir(const std::string& dir) {
    if (dir.empty()) return false;
    {
        std::lock_guard<std::mutex> g(g_lock);
        if (g_made.erase(dir) == 0) {
            ADD_FAILURE() << "refusing to delete " << dir << ": not a directory this test made";
            return false;
        }
    }
    // FTW_DEPTH visits contents before their directory, as remove fails on one that is not empty.
    // FTW_PHYS deletes symbolic links themselves instead of following them out of the tree.
    const bool ok = nftw(dir.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS) == 0;
    EXPECT_TRUE(ok) << "cannot remove " << dir;
    return ok;
}
