// Loading the library's settings: vorla.ini in the system directory, reloaded
// at the start of every call into process-wide values, of which each call takes
// its snapshot.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "common/configuration.h"

namespace vorla {

// The process-wide values. Calls do not overlap, so no lock guards them.
Configuration& config();

// A file modified shortly before it was read may change again within the file
// system's clock resolution without a visible change of its stamp; only a file
// left alone this long before a load is taken from the remembered values.
inline constexpr std::chrono::milliseconds kConfigurationSettled{2000};

// Reloads vorla.ini (writing back the defaults of missing or blank keys) and
// draws a new call token. While the file keeps the stamp it had after the last
// load (size, modification and change times, identity) and had been left alone
// for `settled` before that load, the values of that load are taken again
// without reading it; any edit, replacement or removal takes effect at the next
// load. A load that could not write a default is never remembered.
void load_configuration(std::chrono::milliseconds settled = kConfigurationSettled);

// Releases the process-wide texts (at unload).
void release_configuration();

// One setting of vorla.ini as the load reads it (texts GBK), for tools that
// inspect a file without loading it.
struct SettingDescription {
    enum class Kind { Text, Switch, TrimmedSwitch };  // switches: on when the value is "true"
    std::string section;
    std::string key;
    std::string default_value;
    Kind kind = Kind::Text;
};

// The fifteen settings in the order the load reads them.
std::vector<SettingDescription> configuration_settings();

// Full path of vorla.ini.
std::string configuration_path();

}  // namespace vorla
