// The scripted cashier as a dialog host: every dialog is answered from the
// script that $VORLA_CASHIER names (the vocabulary is in dialogs/cashier.h).
#pragma once

#include <string>
#include <vector>

#include "dialogs/cashier.h"
#include "dialogs/dialog_host.h"

namespace vorla::ui {

class ScriptedHost final : public DialogHost {
public:
    bool card_type(CardTypeLogic& logic, std::string& failure) override;
    DialogOutcome settlement(query::TF_display& form) override;
    PrintRequest print(PrintDialogLogic& logic) override;
    std::optional<std::string> preview(const report::PreparedReport& report,
                                       const std::function<void()>& print) override;
    // Appends "caption<TAB>text" (UTF-8) to scripted_messages_path().
    void message(std::string_view text, std::string_view caption) override;
    void busy(bool) override {}
};

// The process's scripted host.
ScriptedHost& scripted_host();

// Where the scripted cashier's message boxes go: the script's path followed by
// ".messages"; "" when no script is named.
std::string scripted_messages_path();

// The script's answer to the card type dialog: the first timer tick runs, then
// the dialog's steps are applied in order until it closes. Throws ScriptError
// for a step it does not know or cannot apply.
void run_scripted_card_type(CardTypeLogic& logic);

// The script's answer to the settlement choices dialog: runs FormShow, then the
// steps in order. Throws ScriptError for a step it cannot carry out.
DialogClose run_settlement_script(query::TF_display& form, const std::vector<Step>& steps);

// The script's answer to the print dialog, one step at a time.
PrintRequest run_print_script(PrintDialogLogic& logic);

}  // namespace vorla::ui
