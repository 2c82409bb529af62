// Just enough JSON for the render report: objects with keys in the order
// written, arrays, strings, numbers and booleans, indented two spaces.
#ifndef CURVIX_CLI_JSON_WRITER_H
#define CURVIX_CLI_JSON_WRITER_H

#include <cstdint>
#include <string>
#include <vector>

namespace curvix::cli {

class JsonWriter {
public:
    void BeginObject(const char *key = nullptr);
    void EndObject();
    void BeginArray(const char *key = nullptr);
    void EndArray();

    void Field(const char *key, const std::string &value);
    void Field(const char *key, const char *value) { Field(key, std::string(value)); }
    void Field(const char *key, double value);
    void Field(const char *key, int64_t value);
    void Field(const char *key, int value) { Field(key, int64_t(value)); }
    void Field(const char *key, bool value);
    void Field(const char *key, const double (&pair)[2]);

    // The finished document, ending in a newline.
    std::string Text() const { return text_ + "\n"; }

private:
    void Key(const char *key);
    std::string text_;
    std::vector<bool> firstInScope_;
};

std::string JsonString(const std::string &value);
std::string JsonNumber(double value);

}  // namespace curvix::cli

#endif
