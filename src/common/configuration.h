// The library's settings as one call sees them: a snapshot of vorla.ini taken
// at the start of the call (the loader lives with the exports) and handed down
// to every handler and service that needs a setting.
#pragma once

#include <string>
#include <string_view>

namespace vorla {

inline constexpr std::string_view kClientVersion = "2.2020.12.6";

// The deployment's service host: the host and port of every default address. A
// build for a region sets VORLA_DEFAULT_SERVICE_HOST.
#ifndef VORLA_DEFAULT_SERVICE_HOST
#define VORLA_DEFAULT_SERVICE_HOST "http://127.0.0.1:7001"
#endif
inline constexpr std::string_view kDefaultServiceHost = VORLA_DEFAULT_SERVICE_HOST;

// The fixed term of the call token that the insurance center checks.
inline constexpr long long kBussidConstant = 4729;

struct Configuration {
    bool card_debug = false;  // once on, stays on until the library is unloaded
    std::string center_address;
    std::string auth_address;
    std::string monitor_address;
    bool monitoring = false;
    std::string journal_root;
    std::string save_mode;
    std::string institution_key;
    std::string evoucher_address;
    std::string evoucher_org_id;
    std::string evoucher_use_type;
    std::string evoucher_dept_id;
    std::string evoucher_dept_name;
    std::string evoucher_operator_id;
    std::string evoucher_operator_name;
    // The call token, drawn anew by every load.
    std::string seed;
    std::string bussid;
    // "Unable to write to <path>" when the last load could not write a default
    // (the call then goes on with the defaults); empty otherwise.
    std::string write_failure;
};

// The call token's second text for a given seed and local date (yymmdd).
std::string make_bussid(std::string_view seed, int yymmdd);

}  // namespace vorla
