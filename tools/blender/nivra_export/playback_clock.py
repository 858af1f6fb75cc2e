# Blender's playback clock as the frame changes of its playback show it.
# Playing with frame dropping, each step of Blender's playback shows the whole
# frame its clock has reached, late by anything up to a frame (and by however
# late the step itself ran), so every (time, frame) seen lies on or below the
# clock's line, frame = f0 + (time - t0) x fps: above the steps seen, by the
# least lateness among them. That least lateness of n steps falling anywhere in
# their frames is 1 / (n + 1) of a frame on average, so the line is put that
# far above the lowest line above the steps: half a frame with only the start
# seen, closer with each step. Fitted to the last second of steps, it also
# follows a clock that runs off the wall clock (playback synced to Blender's
# audio device). A player started on this line shows Blender's clock, not the
# frame of its latest, late step.

WINDOW = 1.0  # seconds of steps the line is fitted to


class PlaybackClock:
    def __init__(self):
        self.fps = 24.0
        self.steps = []  # (time, frame), oldest first

    def restart(self, frame, at, fps):
        """Playback starts (or the artist jumps) at `frame`, seen at time `at`."""
        self.fps = fps if fps > 0 else 24.0
        self.steps = [(at, frame)]

    def step(self, frame, at):
        """A frame change of the playback itself, seen at time `at`."""
        self.steps.append((at, frame))
        while len(self.steps) > 1 and self.steps[0][0] < at - WINDOW:
            self.steps.pop(0)

    def time_of(self, frame):
        """When the clock was (or will be) at `frame`; None before any step."""
        if not self.steps:
            return None
        lowest = min(t - (f - frame) / self.fps for t, f in self.steps)
        return lowest - 1.0 / (len(self.steps) + 1) / self.fps
