// The window host over the views of the toolkit this build draws with: the
// same entry points are implemented by views/fltk and views/win32.
#include "views/window_host.h"

#include <exception>

#include "common/text.h"
#include "views/card_type_view.h"
#include "views/message_box.h"
#include "views/preview_window.h"
#include "views/print_window.h"
#include "views/settlement_view.h"

namespace vorla::ui {
namespace {

// Implements each DialogHost entry by handing it to the matching view function of this build. The
// only instance is the static one that window_host returns.
class WindowHost final : public DialogHost {
public:
    bool card_type(CardTypeLogic& logic, std::string& failure) override {
        std::string error;
        // The view reports why it could not show through `error`. The failure text puts a fixed
        // GBK prefix before it, and the no-display test looks for that prefix in the J1 answer.
        if (run_card_type_view(logic, error)) return true;
        failure = gbk("无法显示卡类型选择窗口:") + error;
        return false;
    }

    DialogOutcome settlement(query::TF_display& form) override {
        // An exception from the settlement view becomes an Unavailable outcome carrying its
        // message, so it does not leave the host.
        try {
            return show_settlement_window(form);
        } catch (const std::exception& e) {
            return {DialogClose::Unavailable, e.what()};
        }
    }

    PrintRequest print(PrintDialogLogic& logic) override { return show_print_window(logic); }

    std::optional<std::string> preview(const report::PreparedReport& report,
                                       const std::function<void()>& print) override {
        // Returns only after the window returns, and the result is nullopt on every path.
        show_preview_window(report, print);
        return std::nullopt;
    }

    void message(std::string_view text, std::string_view caption) override {
        message_box(text, caption, MessageIcon::Information);
    }

    void busy(bool on) override {
        // A second busy(true) keeps the WaitCursor already held. busy(false) resets it whether or
        // not one exists.
        if (on && !cursor_) cursor_.emplace();
        if (!on) cursor_.reset();
    }

private:
    std::optional<WaitCursor> cursor_;
};

}  // namespace

DialogHost& window_host() {
    // Built on the first call and shared by every later caller for the rest of the process.
    static WindowHost host;
    return host;
}

}  // namespace vorla::ui
