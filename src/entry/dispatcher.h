// The business dispatcher: the function "bizbuss".
#pragma once

#include <string>
#include <string_view>

#include "common/call_context.h"
#include "common/configuration.h"
#include "common/invoke_request.h"

namespace vorla {

// Checks the four parameters, routes by business type and leaves the answer in
// `out`, with the process's current settings (entry/config.h) and the dialog
// host of this call: the scripted cashier when a cashier script is named, else
// the workstation's windows. Never throws.
void bizbuss(const InvokeRequest& request, std::string& out);

// The same with the given settings and dialog host. A handler that serves
// another transaction (J2 and J11 query I1) re-enters here with the same
// settings and host.
void bizbuss(const Configuration& settings, ui::DialogHost& dialogs, const InvokeRequest& request,
             std::string& out);

}  // namespace vorla
