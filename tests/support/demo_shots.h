// The timeline as the viewer sees it: a new shot wherever the winning strip
// changes or the shown scene's camera cuts.
#pragma once

#include <vector>

struct Demo;

struct DemoShot {
    int first, last;  // global frames, inclusive
    int scene;        // -1 where no strip covers the frame
    int local_first;  // the scene's frame at `first`
};

std::vector<DemoShot> demo_shots(const Demo* d);
