// A call's context for tests that run a handler or a dialog directly: the
// process's settings, the dialog host a call would get now (the scripted
// cashier while VORLA_CASHIER names a script, else the windows) and the
// dispatcher for re-entry.
#pragma once

#include "common/call_context.h"
#include "entry/config.h"
#include "entry/dispatcher.h"

namespace vorla::testing {

inline CallContext call_context() {
    return CallContext{config(), dialog_host_of_this_call(),
                       [](const InvokeRequest& request, std::string& out) { bizbuss(request, out); }};
}

}  // namespace vorla::testing
