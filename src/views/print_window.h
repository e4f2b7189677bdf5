// The print dialog on screen (Linux: an FLTK window; Windows: the system's
// print dialog), modal within the call.
#pragma once

#include "dialogs/print_dialog.h"

namespace vorla::ui {

// Shows the dialog for the logic's printers and pages. Returns the cashier's
// request, Cancelled when the dialog was cancelled or closed. Throws
// std::runtime_error when no display can be used.
PrintRequest show_print_window(PrintDialogLogic& logic);

}  // namespace vorla::ui
