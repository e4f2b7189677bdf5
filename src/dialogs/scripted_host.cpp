/*
 * Answers dialogs from the cashier script instead of showing them. Each runner pulls its dialog's
 * steps by name and applies them to the dialog's logic object: card_type and settlement take all
 * their steps with take_until_closed, while print and preview take one at a time with take_one. A
 * step that cannot be applied becomes a ScriptError. card_type and settlement turn errors into a
 * failure text or an Unavailable outcome, while print and preview let them propagate. Message
 * boxes are appended to a file beside the script.
 */
#include "dialogs/scripted_host.h"

#include <exception>

#include "dialogs/code_name.h"
#include "platform/fs.h"
#include "platform/platform.h"

namespace vorla::ui {
namespace {

// "card_type choose": an index 0..4, or a part of an item's text.
int card_item_of(const Step& step) {
    const std::string& arg = step.argument;
    // A single digit below kCardTypeItemCount is taken as an index first, so "2" picks item 2 even
    // when another item's text contains "2".
    if (arg.size() == 1 && arg[0] >= '0' && arg[0] < '0' + kCardTypeItemCount) return arg[0] - '0';
    if (!arg.empty()) {
        // Otherwise the first item whose text contains the argument wins; an empty argument skips
        // the search and fails.
        const auto& items = card_type_items();
        for (std::size_t i = 0; i < items.size(); ++i)
            if (items[i].find(arg) != std::string::npos) return static_cast<int>(i);
    }
    throw ScriptError("card_type choose: no item " + platform::gbk_to_utf8(arg));
}

}  // namespace

ScriptedHost& scripted_host() {
    // Function-local static: one host per process, built on first use.
    static ScriptedHost host;
    return host;
}

std::string scripted_messages_path() {
    const std::string script = script_path();
    // With no script named this yields "", which message() passes on unchanged.
    return script.empty() ? std::string() : script + ".messages";
}

void run_scripted_card_type(CardTypeLogic& logic) {
    // Steps are taken up front; if the dialog closes itself, the remaining ones are dropped by the
    // break below.
    const std::vector<Step> steps = take_until_closed("card_type");
    logic.shown();
    // The first timer tick runs before any step, so steps see the state it leaves.
    logic.timer_tick();
    for (const Step& step : steps) {
        if (logic.closed()) break;  // the e-voucher closes the dialog by itself
        if (step.action == "choose") {
            logic.select(card_item_of(step));
        } else if (step.action == "type") {
            // Typing into a disabled field fails the script instead of being ignored.
            if (!logic.edit_enabled())
                throw ScriptError("card_type type: the edit field is disabled for the selected item");
            logic.edit(step.argument);
        } else if (step.action == "change_pin") {
            logic.press_change_pin();
        } else if (step.action == "ok") {
            logic.press_ok();
        } else if (step.action == "cancel") {
            logic.cancel();
        } else {
            throw ScriptError("card_type: unknown action " + step.action);
        }
    }
}

PrintRequest run_print_script(PrintDialogLogic& logic) {
    // Only ok, pdf and cancel end the dialog; printer, copies and pages just change the logic's
    // state.
    for (;;) {
        const Step step = take_one("print");
        std::string error;
        if (step.action == "printer") {
            if (!logic.select(step.argument))
                throw ScriptError("cashier script names printer \"" + platform::gbk_to_utf8(step.argument) +
                                  "\", which the printing system does not offer");
        } else if (step.action == "copies") {
            if (!logic.set_copies(step.argument))
                throw ScriptError("cashier script: copies must be 1 to 99, not \"" +
                                  platform::gbk_to_utf8(step.argument) + "\"");
        } else if (step.action == "pages") {
            // Any other text is stored unparsed; a bad range only surfaces when ok or pdf builds
            // the request.
            if (step.argument == "all" || step.argument.empty()) logic.set_all_pages();
            else logic.set_range(step.argument);
        } else if (step.action == "ok") {
            // Where the window would stay open on a failed OK, the script stops with the dialog's
            // error text.
            if (auto r = logic.ok(error)) return *r;
            throw ScriptError("cashier script pressed OK in the print dialog: " + platform::gbk_to_utf8(error));
        } else if (step.action == "pdf") {
            if (auto r = logic.to_file(step.argument, error)) return *r;
            throw ScriptError("cashier script: print pdf: " + platform::gbk_to_utf8(error));
        } else if (step.action == "cancel") {
            return PrintDialogLogic::cancel();
        } else {
            throw ScriptError("cashier script: the print dialog has no action \"" + step.action + "\"");
        }
    }
}

bool ScriptedHost::card_type(CardTypeLogic& logic, std::string& failure) {
    try {
        run_scripted_card_type(logic);
        return true;
    } catch (const ScriptError& e) {
        // Only ScriptError is caught here; other exceptions leave card_type.
        failure = std::string("cashier script: ") + e.what();
        return false;
    }
}

DialogOutcome ScriptedHost::settlement(query::TF_display& form) {
    try {
        return {run_settlement_script(form, take_until_closed("settlement")), {}};
    } catch (const std::exception& e) {
        return {DialogClose::Unavailable, e.what()};
    }
}

// Script errors propagate to the caller.
PrintRequest ScriptedHost::print(PrintDialogLogic& logic) { return run_print_script(logic); }

std::optional<std::string> ScriptedHost::preview(const report::PreparedReport&, const std::function<void()>& print) {
    for (;;) {
        // "print" runs the callback and waits for the next step; "pdf" returns the named file and
        // "close" returns nullopt.
        const Step step = take_one("preview");
        if (step.action == "pdf") {
            if (step.argument.empty()) throw ScriptError("cashier script: preview pdf needs a file name");
            return step.argument;
        }
        if (step.action == "print") {
            print();
            continue;
        }
        if (step.action == "close") return std::nullopt;
        throw ScriptError("cashier script: the preview has no action \"" + step.action + "\"");
    }
}

void ScriptedHost::message(std::string_view text, std::string_view caption) {
    try {
        // One line per message: caption, tab, text, both converted from GBK to UTF-8.
        platform::append_to_file(scripted_messages_path(),
                                 platform::gbk_to_utf8(caption) + "\t" + platform::gbk_to_utf8(text) + "\n");
    } catch (...) {
        // A message that cannot be recorded does not stop the dialog.
    }
}

}  // namespace vorla::ui
