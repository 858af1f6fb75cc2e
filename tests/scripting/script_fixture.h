// Small helpers for the script-host tests: a private directory with files
// written by the test, and Lua evaluation inside the host's own state.
#pragma once

#include <string>

// A fresh directory under the test temp dir, removed with its contents.
class TempDir {
public:
    explicit TempDir(const std::string& tag);
    ~TempDir();
    const std::string& path() const { return path_; }
    // Writes `text` to path()/rel, creating the directories on the way.
    std::string write(const std::string& rel, const std::string& text) const;

private:
    std::string path_;
};

// Prefix for a main.lua that may require the repository's modules.
std::string lua_prelude(void);

// Evaluates `expr` in the host's script state; tostring() of the result, or
// "error: ..." / "no state".
std::string host_eval(const std::string& expr);

// Stack height of the host's state (-1 without one).
int host_stack_top(void);
