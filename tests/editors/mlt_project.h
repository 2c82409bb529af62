// What a saved MLT project (an editor's XML: Kdenlive's .kdenlive or
// Shotcut's .mlt) says about the frei0r filter on its clip, read as MLT reads
// it: the profile, and the filter's properties with their keyframes, valued
// frame by frame the way MLT interpolates them.
#ifndef CURVIX_TESTS_EDITORS_MLT_PROJECT_H
#define CURVIX_TESTS_EDITORS_MLT_PROJECT_H

#include <map>
#include <string>
#include <vector>

namespace editors_test {

struct Profile {
    int width = 0, height = 0;
    int frameRateNum = 0, frameRateDen = 1;
};

// One property: a plain value, or keyframes "TIME=VALUE;TIME=VALUE", where
// TIME is a frame number or a clock time (HH:MM:SS.mmm) and "=" is linear,
// "|=" held and "~=" smooth.
struct Keyframe {
    int frame = 0;
    char kind = '=';  // '=', '|' or '~'
    std::string value;
};

struct FilterProperties {
    std::map<std::string, std::vector<Keyframe>> byName;  // a plain value: one key at 0
};

// False and a message when the project has no profile, or no filter of the
// service, or a keyframe time or kind this reader does not know.
bool ReadProfile(const std::string &xml, Profile *profile, std::string *error);
bool ReadFilter(const std::string &xml, const std::string &service, double fps,
                FilterProperties *filter, std::string *error);

// How many frames the clip lies on the timeline: the first entry of the
// first playlist that is neither Kdenlive's bin ("main_bin") nor Shotcut's
// black track ("background"); it must start the timeline. False and a message
// otherwise.
bool ReadClipFrames(const std::string &xml, double fps, int *frames, std::string *error);

// The number a property holds at a frame, as MLT's linear and held keyframes
// give it (a smooth one is refused by ReadFilter). `fallback` when absent.
double NumberAt(const FilterProperties &filter, const std::string &name, int frame,
                double fallback);
// A plain text value; `fallback` when absent.
std::string TextOf(const FilterProperties &filter, const std::string &name,
                   const std::string &fallback);

// The project with its root folder (where its relative paths start) moved to
// `root`: Kdenlive names the folder it saved in; Shotcut names none, and MLT
// then starts at the project's own folder.
std::string WithRoot(const std::string &xml, const std::string &root);

}  // namespace editors_test

#endif
