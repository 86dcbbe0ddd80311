// The number helpers as they were before their quick paths (see
// NumberReference.cpp), the reference that bench/number_sweep compares the
// product's helpers with.
#pragma once

#include <cstdint>
#include <string_view>

namespace reference {

int StrToIntZ(std::u16string_view s);
double StrToFloatZ(std::u16string_view s);
// Writes FStr(x) at dst (room for kFStrRoom units) and returns the end.
char16_t* PutFStr(char16_t* dst, double x);
char16_t* PutDecimalDigits(char16_t* end, std::uint64_t v);

}  // namespace reference
