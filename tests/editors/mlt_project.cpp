/*
 * Reads an MLT project's XML with regular expressions rather than a parser, taking out the
 * profile, one filter's properties and the length of the clip on the timeline. Times become frame
 * numbers at the caller's fps, so the rate must be known before a filter or clip is read. A
 * filter's properties are kept as keyframe lists of raw text, which NumberAt and TextOf turn into
 * a value later. The Read functions return false with a message in error when the project holds
 * something they don't follow.
 */
#include "tests/editors/mlt_project.h"

#include <cmath>
#include <cstdlib>
#include <regex>

namespace editors_test {
namespace {

// &amp; is decoded last, so that &amp;lt; ends as the text &lt; and not as <. Each search resumes
// after the character just put in, so nothing is decoded twice.
std::string Unescaped(std::string text) {
    const std::pair<const char *, const char *> entities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
    for (const auto &[from, to] : entities) {
        for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + 1)) {
            text.replace(at, std::string(from).size(), to);
        }
    }
    return text;
}

// The whitespace before the name keeps "in" from matching the end of a longer attribute name. A
// missing attribute gives an empty string, as an empty one does.
std::string Attribute(const std::string &element, const std::string &name) {
    std::smatch m;
    if (!std::regex_search(element, m, std::regex("\\s" + name + "=\"([^\"]*)\""))) return {};
    return Unescaped(m[1]);
}

// A frame number, a clock time (HH:MM:SS.mmm) or a timecode (HH:MM:SS:FF),
// turned into frames the way MLT does.
bool FrameOf(const std::string &time, double fps, int *frame) {
    std::smatch m;
    if (std::regex_match(time, m, std::regex("\\d+"))) {
        *frame = std::atoi(time.c_str());
        return true;
    }
    // Reads the groups of the latest match, so it may be called only after a regex_match has
    // succeeded.
    const auto whole = [&](int i) { return std::atof(m[size_t(i)].str().c_str()); };
    // Hours and minutes round down and seconds to nearest, each on its own: at 30000/1001 fps,
    // 00:01:02.500 is 1798 + 75 = 1873.
    if (std::regex_match(time, m, std::regex("(\\d+):(\\d+):(\\d+[.,]\\d*)"))) {
        *frame = int(std::floor(fps * whole(1) * 3600) + std::floor(fps * whole(2) * 60) +
                     double(std::lrint(fps * whole(3))));
        return true;
    }
    // Here the seconds round up before the frames are added: at 30000/1001 fps, 00:01:02:05 is
    // 1798 + 60 + 5 = 1863.
    if (std::regex_match(time, m, std::regex("(\\d+):(\\d+):(\\d+)[:;](\\d+)"))) {
        *frame = int(std::floor(fps * whole(1) * 3600) + std::floor(fps * whole(2) * 60) +
                     std::ceil(fps * whole(3)) + whole(4));
        return true;
    }
    return false;
}

bool Keyframes(const std::string &value, double fps, std::vector<Keyframe> *keys,
               std::string *error) {
    keys->clear();
    // A value without keyframes, even an empty one, becomes a single key at frame 0, so that
    // readers handle one form only.
    if (value.find('=') == std::string::npos) {
        keys->push_back({0, '=', value});
        return true;
    }
    size_t start = 0;
    while (start <= value.size()) {
        const size_t end = std::min(value.find(';', start), value.size());
        const std::string item = value.substr(start, end - start);
        const size_t equals = item.find('=');
        // Refusing an empty time also makes time.back() below valid. An empty item, as after a
        // trailing semicolon, fails here too.
        if (equals == std::string::npos || equals == 0) {
            *error = "a keyframe without a time: " + item;
            return false;
        }
        Keyframe key;
        std::string time = item.substr(0, equals);
        // The mark of the key's kind stands between time and equals sign: 24|=5 is frame 24, kind
        // '|', value 5.
        if (time.back() == '|' || time.back() == '~') {
            key.kind = time.back();
            time.pop_back();
        }
        if (key.kind == '~') {
            *error = "smooth keyframes (" + item + "), which this reader does not follow";
            return false;
        }
        if (!FrameOf(time, fps, &key.frame)) {
            *error = "a keyframe time this reader does not know: " + time;
            return false;
        }
        key.value = item.substr(equals + 1);
        keys->push_back(key);
        start = end + 1;
    }
    return true;
}

}  // namespace

// Missing attributes read as 0, so a caller should check frameRateDen before dividing by it.
bool ReadProfile(const std::string &xml, Profile *profile, std::string *error) {
    std::smatch m;
    if (!std::regex_search(xml, m, std::regex("<profile\\s[^>]*>"))) {
        *error = "the project has no profile";
        return false;
    }
    const std::string element = m[0];
    profile->width = std::atoi(Attribute(element, "width").c_str());
    profile->height = std::atoi(Attribute(element, "height").c_str());
    profile->frameRateNum = std::atoi(Attribute(element, "frame_rate_num").c_str());
    profile->frameRateDen = std::atoi(Attribute(element, "frame_rate_den").c_str());
    return true;
}

bool ReadFilter(const std::string &xml, const std::string &service, double fps,
                FilterProperties *filter, std::string *error) {
    const std::regex block("<filter[\\s>][\\s\\S]*?</filter>");
    const std::regex property("<property\\s+name=\"([^\"]*)\"\\s*(/>|>([\\s\\S]*?)</property>)");
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), block);
         it != std::sregex_iterator(); ++it) {
        const std::string text = it->str();
        // The service is recognised as the whole text of some element in the block; the first
        // filter that has it wins.
        if (text.find(">" + service + "<") == std::string::npos) continue;
        filter->byName.clear();
        for (auto p = std::sregex_iterator(text.begin(), text.end(), property);
             p != std::sregex_iterator(); ++p) {
            std::vector<Keyframe> keys;
            // A self-closing property has no third group and so gets one key with empty text: it
            // counts as present, and NumberAt gives 0 for it, not the fallback.
            if (!Keyframes(Unescaped((*p)[3]), fps, &keys, error)) return false;
            filter->byName[Unescaped((*p)[1])] = keys;
        }
        return true;
    }
    *error = "the project has no filter " + service;
    return false;
}

bool ReadClipFrames(const std::string &xml, double fps, int *frames, std::string *error) {
    const std::regex playlist("<playlist\\s+id=\"([^\"]*)\"[^>]*?(/>|>([\\s\\S]*?)</playlist>)");
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), playlist);
         it != std::sregex_iterator(); ++it) {
        const std::string body = (*it)[3];
        const size_t entry = body.find("<entry ");
        // Playlists without an entry can't hold the clip; the first one left is taken, and only
        // its first entry is read.
        if ((*it)[1] == "main_bin" || (*it)[1] == "background" || entry == std::string::npos) {
            continue;
        }
        // A gap before the clip would shift timeline frames against clip frames, so it is refused;
        // one after it doesn't matter.
        const size_t blank = body.find("<blank");
        if (blank != std::string::npos && blank < entry) {
            *error = "the clip does not start the timeline";
            return false;
        }
        const std::string element = body.substr(entry, body.find('>', entry) - entry);
        int in = 0, out = 0;
        if (!FrameOf(Attribute(element, "in"), fps, &in) ||
            !FrameOf(Attribute(element, "out"), fps, &out)) {
            *error = "the clip's entry has no in and out this reader knows: " + element;
            return false;
        }
        *frames = out - in + 1;
        return true;
    }
    *error = "the project has no clip on its timeline";
    return false;
}

// Needs keys in ascending frame order, which Keyframes keeps as written without sorting. Outside
// the keys the nearest end's value holds.
double NumberAt(const FilterProperties &filter, const std::string &name, int frame,
                double fallback) {
    const auto found = filter.byName.find(name);
    if (found == filter.byName.end() || found->second.empty()) return fallback;
    const std::vector<Keyframe> &keys = found->second;
    const auto number = [](const Keyframe &k) { return std::strtod(k.value.c_str(), nullptr); };
    if (frame <= keys.front().frame) return number(keys.front());
    if (frame >= keys.back().frame) return number(keys.back());
    // The checks above put frame strictly before the last key, so the search ends in range and
    // keys[k].frame <= frame < keys[k + 1].frame, which keeps the divisor below from being zero.
    size_t k = 0;
    while (keys[k + 1].frame <= frame) ++k;
    // A '|' key holds its value until the next key.
    if (keys[k].kind == '|') return number(keys[k]);
    // MLT's linear step: y1 + (y2 - y1) x progress, in doubles.
    const double y1 = number(keys[k]), y2 = number(keys[k + 1]);
    // With keys 0=0 and 48=80, frame 12 has progress 0.25 and gives 20.
    const double progress =
        double(frame - keys[k].frame) / double(keys[k + 1].frame - keys[k].frame);
    return y1 + (y2 - y1) * progress;
}

// Takes the first key's text and ignores later ones, so it suits properties that don't animate.
std::string TextOf(const FilterProperties &filter, const std::string &name,
                   const std::string &fallback) {
    const auto found = filter.byName.find(name);
    if (found == filter.byName.end() || found->second.empty()) return fallback;
    return found->second.front().value;
}

// Replaces a root attribute that is already there; without one the text comes back unchanged. The
// new root is part of a replacement pattern, where '$' is special, and is not escaped for XML.
std::string WithRoot(const std::string &xml, const std::string &root) {
    return std::regex_replace(xml, std::regex("(<mlt\\s[^>]*?\\s)root=\"[^\"]*\""),
                              "$1root=\"" + root + "\"");
}

}  // namespace editors_test
