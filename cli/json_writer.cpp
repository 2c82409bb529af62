/*
 * Builds the document by appending to one string, with no tree behind it. Key goes before each
 * value and writes the comma, line break and indent its place needs. It works from firstInScope_,
 * a stack with one flag for each open object or array, true until that scope gets an entry. Begin
 * and End calls must pair up, and a key belongs in objects but not in arrays; nothing here checks
 * either.
 */
#include "cli/json_writer.h"

#include <cmath>
#include <cstdio>

namespace curvix::cli {

std::string JsonString(const std::string &value) {
    std::string out = "\"";
    for (char c : value) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", unsigned(c));
                    out += escaped;
                } else {
                    out += c;
                }
        }
    }
    return out + "\"";
}

std::string JsonNumber(double value) {
    // JSON has no infinities; the report never should either.
    if (!std::isfinite(value)) return "null";
    char text[32];
    // Ten significant digits without trailing zeros: 0.5 stays 0.5, and a third becomes
    // 0.3333333333.
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

void JsonWriter::Key(const char *key) {
    // A value at the top level has no scope, so it gets neither comma nor line break. Two scopes
    // deep, an entry is indented four spaces.
    if (!firstInScope_.empty()) {
        if (!firstInScope_.back()) text_ += ",";
        firstInScope_.back() = false;
        text_ += "\n" + std::string(firstInScope_.size() * 2, ' ');
    }
    if (key) text_ += JsonString(key) + ": ";
}

void JsonWriter::BeginObject(const char *key) {
    Key(key);
    text_ += "{";
    firstInScope_.push_back(true);
}

void JsonWriter::EndObject() {
    // Read before the pop, which drops the flag. Still true means no entry came, and the braces
    // stay together as {}. After the pop the size is the outer depth, which lines the brace up
    // with the line that opened it.
    bool empty = firstInScope_.back();
    firstInScope_.pop_back();
    if (!empty) text_ += "\n" + std::string(firstInScope_.size() * 2, ' ');
    text_ += "}";
}

void JsonWriter::BeginArray(const char *key) {
    Key(key);
    text_ += "[";
    firstInScope_.push_back(true);
}

void JsonWriter::EndArray() {
    bool empty = firstInScope_.back();
    firstInScope_.pop_back();
    if (!empty) text_ += "\n" + std::string(firstInScope_.size() * 2, ' ');
    text_ += "]";
}

void JsonWriter::Field(const char *key, const std::string &value) {
    Key(key);
    text_ += JsonString(value);
}

void JsonWriter::Field(const char *key, double value) {
    Key(key);
    text_ += JsonNumber(value);
}

void JsonWriter::Field(const char *key, int64_t value) {
    Key(key);
    text_ += std::to_string(value);
}

// A string literal would convert to bool sooner than to std::string, so the const char * overload
// is what keeps text from arriving here.
void JsonWriter::Field(const char *key, bool value) {
    Key(key);
    text_ += value ? "true" : "false";
}

void JsonWriter::Field(const char *key, const double (&pair)[2]) {
    // Written without opening a scope, so the pair stays on one line, as in [1, 2.5].
    Key(key);
    text_ += "[" + JsonNumber(pair[0]) + ", " + JsonNumber(pair[1]) + "]";
}

}  // namespace curvix::cli
