// Printing and previewing a report.
//
// Print: the pages are laid out, the print dialog (printer, copies, page range)
// comes first; OK sends the chosen pages as one PDF job to the printing system,
// with the template's paper size as media; Cancel prints nothing.
//
// Preview: a modal preview (the dialog host's) from which the cashier may
// print as above; returns when the preview is closed, or writes the PDF of the
// whole report when the preview was closed asking for one (the scripted
// cashier's "preview pdf PATH", dialogs/cashier.h).
#pragma once

#include "dialogs/dialog_host.h"
#include "report/report.h"

namespace vorla::invoice {

enum class Outcome {
    Printed,    // sent to a printer
    Written,    // written to a PDF file (cashier script)
    Cancelled,  // the print dialog was cancelled
    Closed,     // the preview was closed (after printing or not)
};

// Failures (no display, a printing system that refuses the job, a file that
// cannot be written, a cashier script that does not fit) throw ReportError or
// std::runtime_error with a UTF-8 message.
Outcome print(ui::DialogHost& dialogs, const report::Report& report);
Outcome preview(ui::DialogHost& dialogs, const report::Report& report);

}  // namespace vorla::invoice
