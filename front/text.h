// Text the fronts write and read: numbers in their messages and labels, and
// the case of names. Case folding is ASCII only, so that a name matches the
// same way whatever the user's locale.
#ifndef CURVIX_FRONT_TEXT_H
#define CURVIX_FRONT_TEXT_H

#include <functional>
#include <string>

namespace curvix::front {

// The precisions numbers are written at: printf's own for %g, in listings,
// help texts and frei0r's words; and ten digits for curvix-render's messages
// and labels, which repeat a value as the user wrote it.
inline constexpr int kBriefDigits = 6;
inline constexpr int kPreciseDigits = 10;

// At most `digits` significant digits and no trailing zeros, as printf's
// %.*g writes it.
std::string ShortNumber(double value, int digits);

// The shortest plain decimal of `value` (no exponent, which every tool reads
// alike) that a tool reading it back, and turning what it read into the
// host's units through `toHost` (a slider's units, a point's layer pixels),
// hands the effect as the same 16.16 value as `value` itself: a command line
// that renders the same bytes in the fewest digits.
std::string ShortestFixedText(double value, const std::function<double(double)> &toHost);
// The same for a value the tool hands on as it reads it.
std::string ShortestFixedText(double value);

std::string AsciiLower(const std::string &text);
std::string AsciiUpper(const std::string &text);

}  // namespace curvix::front

#endif
