/*
 * Builds the bussid by summing the dot-free client version digits, twice the yymmdd date,
 * kBussidConstant and the digit-reversed seed, then reversing the sum's digits.
 */
#include "common/configuration.h"

namespace vorla {
namespace {

std::string reverse_digits(std::string s) { return std::string(s.rbegin(), s.rend()); }

}  // namespace

std::string make_bussid(std::string_view seed, int yymmdd) {
    std::string version;
    for (char ch : kClientVersion)
        if (ch != '.') version += ch;
    // Trailing zeros of the seed vanish here: "120" reverses to "021", read as 21.
    const long long seed_reversed = std::stoll(reverse_digits(std::string(seed)));
    const long long sum = std::stoll(version) + 2LL * yymmdd + kBussidConstant + seed_reversed;
    return reverse_digits(std::to_string(sum));
}

}  // namespace vorla
