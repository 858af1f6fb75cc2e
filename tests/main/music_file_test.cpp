// Where a development run looks for its music.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "main/music_file.h"

namespace {

// Each row follows one rule: plain scene.ogg, then the demo path with its extension swapped for
// .ogg, then scene.ogg beside the demo, with repeats dropped. So path/to/scene.demo yields two
// names, because its second and third coincide. Only the last dot inside the file name starts an
// extension: the dot in a.b/show and the leading one in .hidden stay. A backslash separates
// directories too.
TEST(MusicFile, CandidatesInOrder) {
    struct Case {
        const char* demo;
        std::vector<std::string> expect;
    };
    const Case cases[] = {
        {"scene.demo", {"scene.ogg"}},
        {"show.demo", {"scene.ogg", "show.ogg"}},
        {"path/to/show.demo", {"scene.ogg", "path/to/show.ogg", "path/to/scene.ogg"}},
        {"path/to/scene.demo", {"scene.ogg", "path/to/scene.ogg"}},
        {"a.b/show", {"scene.ogg", "a.b/show.ogg", "a.b/scene.ogg"}},
        {"dir\\show.v2.demo", {"scene.ogg", "dir\\show.v2.ogg", "dir\\scene.ogg"}},
        {"/abs/.hidden", {"scene.ogg", "/abs/.hidden.ogg", "/abs/scene.ogg"}},
        {"", {"scene.ogg"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.demo);
        std::string out[MUSIC_MAX_CANDIDATES];
        const int n = music_candidates(c.demo, out);
        // Fatal on a mismatch, because the loop below indexes expect up to n.
        ASSERT_EQ(n, static_cast<int>(c.expect.size()));
        for (int i = 0; i < n; ++i) EXPECT_EQ(out[i], c.expect[i]);
    }
}

// Files are added from the lowest priority to the highest and the earlier ones stay in place, so
// each step shows the new file beating those already there.
TEST(MusicFile, FirstExistingFileWins) {
    // Run inside a fresh directory so "scene.ogg" in the current directory is ours.
    char dir[] = "/tmp/nivra_music_XXXXXX";
    // mkdtemp fills in the X's in place, so dir holds the real name from here on.
    ASSERT_NE(mkdtemp(dir), nullptr);
    char old_cwd[4096];
    ASSERT_NE(getcwd(old_cwd, sizeof old_cwd), nullptr);
    ASSERT_EQ(chdir(dir), 0);
    mkdir("demos", 0700);
    auto touch = [](const char* p) { fclose(fopen(p, "w")); };

    EXPECT_EQ(music_find("demos/show.demo"), "");  // none
    mkdir("demos/show.ogg", 0700);                  // a directory is no music
    EXPECT_EQ(music_find("demos/show.demo"), "");
    touch("demos/scene.ogg");
    EXPECT_EQ(music_find("demos/show.demo"), "demos/scene.ogg");
    // The directory has to go before a file can take its name.
    rmdir("demos/show.ogg");
    touch("demos/show.ogg");
    EXPECT_EQ(music_find("demos/show.demo"), "demos/show.ogg");
    touch("scene.ogg");
    EXPECT_EQ(music_find("demos/show.demo"), "scene.ogg");

    // rmdir takes only empty directories, so the files go first.
    unlink("scene.ogg");
    unlink("demos/show.ogg");
    unlink("demos/scene.ogg");
    rmdir("demos");
    ASSERT_EQ(chdir(old_cwd), 0);
    rmdir(dir);
}

// The line for no music names every place looked at, in the order tried.
TEST(MusicFile, MissingLineNamesEveryPlaceLookedAt) {
    const struct {
        const char* demo;
        const char* line;
    } cases[] = {
        {"scene.demo", "No music found (looked for 'scene.ogg'): playing without music\n"},
        {"show.demo", "No music found (looked for 'scene.ogg' and 'show.ogg'): playing without music\n"},
        {"/shows/a b.demo",
         "No music found (looked for 'scene.ogg', '/shows/a b.ogg' and '/shows/scene.ogg'): playing without music\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.demo);
        EXPECT_EQ(music_missing_line(c.demo), c.line);
    }
}

}  // namespace
