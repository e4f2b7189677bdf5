// The dialog host: who answers the library's modal dialogs during one call.
// Three hosts exist: the windows of the workstation's toolkit (views/fltk on
// Linux, views/win32 on Windows), and the scripted cashier (scripted_host.h)
// when $VORLA_CASHIER names a script. The exports choose one per call and hand
// it to the handlers in their context; no dialog asks by itself who answers.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "dialogs/card_type_logic.h"
#include "dialogs/print_dialog.h"
#include "dialogs/settlement_choices.h"
#include "report/layout.h"

namespace vorla::ui {

enum class DialogClose { Ok, Cancel, Unavailable };

struct DialogOutcome {
    DialogClose closed = DialogClose::Cancel;
    std::string error;  // why the dialog could not be shown or answered (Unavailable)
};

class DialogHost {
public:
    virtual ~DialogHost() = default;

    // The card type selection dialog over `logic`, until it closes. False with
    // `failure` set to the record's error text (GBK) when the dialog cannot be
    // shown or answered.
    virtual bool card_type(CardTypeLogic& logic, std::string& failure) = 0;

    // The settlement choices dialog: its FormShow, then the cashier's clicks
    // until OK or Cancel. Unavailable when it cannot be shown or answered.
    // Never throws.
    virtual DialogOutcome settlement(query::TF_display& form) = 0;

    // The print dialog over `logic`. Throws (std::runtime_error, ScriptError)
    // when it cannot be shown or answered.
    virtual PrintRequest print(PrintDialogLogic& logic) = 0;

    // The invoice preview of `report` until it is closed; `print` runs the
    // print dialog and prints (the preview stays open). Returns the path of a
    // PDF of the whole report to write when the preview was closed by asking
    // for one (the scripted cashier does), nullopt when it was just closed.
    // Throws when the preview cannot be shown or answered.
    virtual std::optional<std::string> preview(const report::PreparedReport& report,
                                               const std::function<void()>& print) = 0;

    // A modal message box with one OK button (texts GBK). Never fails: a
    // message that cannot be shown is dropped.
    virtual void message(std::string_view text, std::string_view caption) = 0;

    // The busy cursor on the host's windows while on.
    virtual void busy(bool on) = 0;
};

}  // namespace vorla::ui
