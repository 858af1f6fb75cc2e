// Media helpers of the capture tests: music written with libvorbisenc, and a
// captured video read back and decoded with libavformat / libavcodec.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Writes an OGG Vorbis file of `seconds` at `rate` Hz with `channels`
// channels: silence up to `tone_from` seconds, then a 440 Hz sine at half scale.
bool write_test_music(const std::string& path, double seconds, int rate, int channels, double tone_from);

struct DecodedPicture {
    int width = 0, height = 0;
    std::vector<uint8_t> y, u, v;  // planes of a yuv420p picture, tightly packed
};

struct VideoInfo {
    bool opened = false;
    int video_streams = 0, audio_streams = 0;
    std::string video_codec, audio_codec;
    int width = 0, height = 0;
    int rate_num = 0, rate_den = 0;  // the video stream's average frame rate
    int pix_fmt = -1;
    int color_range = 0, color_space = 0, color_primaries = 0, color_trc = 0;
    int video_packets = 0;
    double duration = 0.0;        // of the container, seconds
    double audio_seconds = 0.0;   // decoded samples minus the encoder's priming, over the rate
    std::vector<DecodedPicture> pictures;  // every video frame, in order
    std::vector<float> audio;     // the first channel, decoded, at `audio_rate`
    int audio_rate = 0;
};

// Opens, counts and decodes everything (pictures only when `decode_video`).
VideoInfo read_video(const std::string& path, bool decode_video);

// RGB of one pixel of a BT.709 limited-range picture, from the conversion
// formulas (chroma sampled at x / 2, y / 2).
void picture_rgb(const DecodedPicture& p, int x, int y, int rgb[3]);
// The red channel of a 64 x 48 picture of the colour script at (48, 8), a
// pixel of its coloured part away from the white quarter.
int colour_red(const DecodedPicture& p);

// Root mean square of the first channel from `from` to `to` seconds.
double audio_rms(const VideoInfo& info, double from, double to);
