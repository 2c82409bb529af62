/*
 * Writes doubles as decimal text and folds the case of ASCII letters. The shortest-text search
 * asks PlainDecimal for one digit more on each pass, reads the candidate back with strtod and
 * stops at the first that gives the same 16.16 value. Nothing is kept between calls.
 */
#include "front/text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "refhost/param_store.h"

namespace curvix::front {
namespace {

// `value` at `digits` significant digits, written out without an exponent
// and without trailing zeros.
std::string PlainDecimal(double value, int digits) {
    char scientific[64];
    std::snprintf(scientific, sizeof scientific, "%.*e", digits - 1, value);
    const char *e = std::strchr(scientific, 'e');
    const int exponent = e != nullptr ? std::atoi(e + 1) : 0;
    // 0.0123 at two digits prints as 1.2e-02, so 1 + 2 = 3 decimals give 0.012. From 1234 the
    // count is clamped to 0, and the whole part stays in full.
    const int decimals = std::max(0, digits - 1 - exponent);
    std::vector<char> text(size_t(std::snprintf(nullptr, 0, "%.*f", decimals, value)) + 1);
    std::snprintf(text.data(), text.size(), "%.*f", decimals, value);
    std::string out(text.data());
    // Without a point the zeros belong to the number: trimming 100 would leave 1.
    if (out.find('.') != std::string::npos) {
        while (out.back() == '0') out.pop_back();
        if (out.back() == '.') out.pop_back();
    }
    return out == "-0" ? "0" : out;
}

}  // namespace

std::string ShortNumber(double value, int digits) {
    char text[48];
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    return text;
}

std::string ShortestFixedText(double value, const std::function<double(double)> &toHost) {
    if (!std::isfinite(value)) return ShortNumber(value, kBriefDigits);
    const PF_Fixed wanted = refhost::FixedOf(toHost(value));
    for (int digits = 1; digits <= std::numeric_limits<double>::max_digits10; ++digits) {
        const std::string text = PlainDecimal(value, digits);
        if (refhost::FixedOf(toHost(std::strtod(text.c_str(), nullptr))) == wanted) return text;
    }
    // Seventeen digits identify any double, so a toHost that answers consistently has matched by
    // the last pass.
    return PlainDecimal(value, std::numeric_limits<double>::max_digits10);
}

std::string ShortestFixedText(double value) {
    return ShortestFixedText(value, [](double v) { return v; });
}

std::string AsciiLower(const std::string &text) {
    std::string out = text;
    for (char &c : out) {
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    return out;
}

std::string AsciiUpper(const std::string &text) {
    std::string out = text;
    for (char &c : out) {
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    }
    return out;
}

}  // namespace curvix::front
