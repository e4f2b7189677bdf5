// What the dispatcher hands every handler for one call: the call's snapshot of
// the settings, the dialog host chosen for the call (the windows, or the
// scripted cashier when one is named) and a way to run another transaction
// through the dispatcher (J2 and J11 query I1 that way).
#pragma once

#include <functional>
#include <string>

#include "common/configuration.h"
#include "common/invoke_request.h"

namespace vorla {

namespace ui {
class DialogHost;
}

struct CallContext {
    const Configuration& config;
    ui::DialogHost& dialogs;
    // Serves another invoke request on the same thread, as the exports would.
    std::function<void(const InvokeRequest& request, std::string& out)> dispatch;
};

// Every handler has this shape: the call's context and the parsed invoke
// request in, the answer (a transaction document) left in `out`.
using Handler = void (*)(const CallContext& context, const InvokeRequest& request, std::string& out);

}  // namespace vorla
