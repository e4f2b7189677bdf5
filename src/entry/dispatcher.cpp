#include "entry/dispatcher.h"

#include <array>

#include "auxiliary/auxiliary.h"
#include "cards/card_transactions.h"
#include "center/relay.h"
#include "common/text.h"
#include "dialogs/scripted_host.h"
#include "entry/config.h"
#include "invoice/j9.h"
#include "journal/journal.h"
#include "journal/log4me.h"
#include "messages/envelope.h"
#include "monitoring/audit.h"
#include "platform/platform.h"
#include "query/insured_query.h"
#include "views/window_host.h"

namespace vorla {
namespace {

// Runs before a type is relayed to the center; a failure is ignored (the
// transaction goes to the center all the same).
using BeforeRelay = void (*)(const Configuration& settings, std::string_view hid, std::string_view biztype,
                             std::string_view caller_ip, std::string_view document);
// Runs after the center answered; never changes the answer.
using AfterRelay = void (*)(const Configuration& settings, std::string_view hid, std::string_view biztype,
                            std::string_view caller_ip, std::string_view document, std::string_view answer) noexcept;

struct Route {
    std::string_view biztype;
    Handler handler;             // nullptr: relayed to the center
    bool request_block = false;  // journal the request before the handler runs
    bool own_trap = false;       // a failure of the handler is ignored, its output kept
    BeforeRelay before = nullptr;
    AfterRelay after = nullptr;
};

// The business types the library handles itself, and the relayed ones that the
// monitoring interceptor watches; every other type is relayed as it is.
constexpr std::array kRoutes = {
    Route{"J0", cards::handle_j0, true},
    Route{"J1", cards::handle_j1, true},
    Route{"J2", query::handle_j2, true, true},
    Route{"J4", handle_j4},
    Route{"J8", cards::handle_j8},
    Route{"J9", invoice::handle_j9},
    Route{"J10", handle_j10},
    Route{"J11", query::handle_j11, false, true},
    Route{"D1", nullptr, false, false, nullptr, interceptor::after_relay},
    Route{"E1", nullptr, false, false, nullptr, interceptor::after_relay},
    Route{"F1", nullptr, false, false, interceptor::before_relay, nullptr},
};

const Route* find_route(std::string_view biztype) {
    for (const Route& r : kRoutes)
        if (r.biztype == biztype) return &r;
    return nullptr;
}

// Reads one parameter; any failure gives the empty text.
std::string read_param(const InvokeRequest& request, std::string_view name) {
    try {
        return request.param(name);
    } catch (...) {
        return {};
    }
}

}  // namespace

ui::DialogHost& dialog_host_of_this_call() {
    if (ui::scripted()) return ui::scripted_host();
    return ui::window_host();
}

void bizbuss(const Configuration& settings, ui::DialogHost* dialogs, const InvokeRequest& request,
             std::string& out) {
    std::string hid, biztype, ip, indata;
    const Route* route = nullptr;
    try {
        hid = read_param(request, "hid");
        if (hid.empty()) {
            out = error_document("", -1, gbk("医疗机构代码不能为空"));
            return;
        }
        biztype = read_param(request, "biztype");
        if (biztype.empty()) {
            out = error_document("", -1, gbk("医疗机构编码"));
            return;
        }
        ip = read_param(request, "ip");
        if (ip.empty()) {
            out = error_document(biztype, -1, gbk("交易发起IP不能为空"));
            return;
        }
        indata = read_param(request, "indata");
        if (indata.empty()) {
            out = error_document(biztype, -1, gbk("发起报文XML不能为空"));
            return;
        }

        route = find_route(biztype);
        if (route && route->handler) {
            ui::DialogHost& host = dialogs ? *dialogs : dialog_host_of_this_call();
            CallContext context{settings, host, {}};
            context.dispatch = [&settings, &host](const InvokeRequest& again, std::string& answer) {
                bizbuss(settings, &host, again, answer);
            };
            const platform::LocalTime start = platform::local_now();
            journal::Entry entry{format_hhnnsszz(start), "0", hid, ip, biztype, indata, start};
            if (route->request_block) journal::write_block_quietly(settings, entry);
            if (route->own_trap) {
                try {
                    route->handler(context, request, out);
                } catch (...) {
                    // The handler's answer stands as it was left.
                }
            } else {
                route->handler(context, request, out);
            }
            entry.direction = "1";
            entry.document = out;
            journal::write_block_quietly(settings, entry);
            return;
        }
        if (route && route->before) route->before(settings, hid, biztype, ip, indata);
    } catch (...) {
        // A handler or the hook before the relay failed: the transaction goes
        // to the center under its own type.
    }
    relay(settings, hid, biztype, ip, indata, out);
    if (route && route->after) route->after(settings, hid, biztype, ip, indata, out);
}

void bizbuss(const InvokeRequest& request, std::string& out) { bizbuss(config(), nullptr, request, out); }

}  // namespace vorla
