// The business dispatcher: the function "bizbuss".
#pragma once

#include <string>
#include <string_view>

#include "common/call_context.h"
#include "common/configuration.h"
#include "common/invoke_request.h"

namespace vorla {

// Checks the four parameters, routes by business type and leaves the answer in
// `out`, with the process's current settings (entry/config.h). Never throws.
void bizbuss(const InvokeRequest& request, std::string& out);

// The same with the given settings. A type the library handles itself gets
// `dialogs`, or when that is null the dialog host of the call: the scripted
// cashier when a cashier script is named, else the workstation's windows. A
// handler that serves another transaction (J2 and J11 query I1) re-enters here
// with the same settings and host.
void bizbuss(const Configuration& settings, ui::DialogHost* dialogs, const InvokeRequest& request,
             std::string& out);

// The dialog host of a call, chosen once: the scripted cashier answers every
// dialog while a cashier script is named, else the workstation's windows do.
ui::DialogHost& dialog_host_of_this_call();

}  // namespace vorla
