/*
 * Presents a report through the dialog host after laying it out once with report::prepare. print
 * shows the print dialog and sends the chosen pages either to a PDF file or to the printer.
 * preview opens the host's modal preview, whose print action reuses the same prepared layout, and
 * afterwards may write a PDF of every page. Both reject an empty report before any dialog opens.
 */
#include "invoice/present.h"

#include <functional>
#include <optional>

#include "platform/platform.h"
#include "platform/printing.h"
#include "render/render.h"
#include "report/layout.h"

namespace vorla::invoice {

using report::PreparedReport;
using report::ReportError;

namespace {

// A failed write is reported through the return value and error text; it is turned into
// ReportError so callers catch one type.
void write_file(const std::string& gbk_path, const std::string& bytes) {
    std::string error;
    if (!platform::write_document_file(gbk_path, bytes, error))
        throw ReportError("the PDF cannot be written: " + error);
}

Outcome print_prepared(ui::DialogHost& dialogs, const PreparedReport& prepared) {
    // The dialog gets the laid-out page count, so its page choices refer to prepared pages.
    ui::PrintDialogLogic logic = ui::make_print_dialog(static_cast<int>(prepared.pages.size()));
    const ui::PrintRequest request = dialogs.print(logic);
    switch (request.target) {
        case ui::PrintRequest::Target::Cancelled: return Outcome::Cancelled;
        case ui::PrintRequest::Target::File:
            // Only the pages chosen in the dialog are rendered into the file.
            write_file(request.file, report::render_pdf(prepared, request.pages));
            return Outcome::Written;
        case ui::PrintRequest::Target::Printer: break;
    }
    // Reached for the Printer target, with the printer, copies and pages chosen in the dialog.
    report::print_report(prepared, request.pages, request.printer, request.copies);
    return Outcome::Printed;
}

}  // namespace

Outcome print(ui::DialogHost& dialogs, const report::Report& report) {
    if (report.empty()) throw ReportError("the report has no pages");
    return print_prepared(dialogs, report::prepare(report));
}

Outcome preview(ui::DialogHost& dialogs, const report::Report& report) {
    if (report.empty()) throw ReportError("the report has no pages");
    const PreparedReport prepared = report::prepare(report);
    // Captures by reference. This holds because the preview is modal and returns before `prepared`
    // goes out of scope. The print outcome is discarded, so preview reports only Closed or
    // Written.
    const std::function<void()> print_action = [&dialogs, &prepared] { print_prepared(dialogs, prepared); };
    const std::optional<std::string> pdf = dialogs.preview(prepared, print_action);
    if (!pdf) return Outcome::Closed;
    // Unlike the print path, the PDF here always holds every page.
    write_file(*pdf, report::render_pdf(prepared));
    return Outcome::Written;
}

}  // namespace vorla::invoice
