// The print dialog on Windows: the system's print dialog (printer, copies, page
// range). OK gives the chosen printer, copies and pages; Cancel, or closing the
// dialog, prints nothing.
#include "dialogs/print_dialog.h"

#include <algorithm>
#include <stdexcept>

#include "views/display.h"
#include "platform/platform.h"
#include "platform/win32/win32.h"

#include <cderr.h>
#include <commdlg.h>

namespace vorla::ui {
namespace {

// Shows the Windows print dialog, seeded with the logic's page count and copies, and turns an OK
// into a PrintRequest for a printer. GlobalMemory frees the device-mode and device-name blocks the
// dialog hands back, on every exit path including the throws. The printer name comes from the
// device names, falling back to the device mode. Copies take the larger of the dialog's and the
// device mode's counts, and the page list covers the chosen range, or all pages when no range was
// given.
struct GlobalMemory {
    HGLOBAL handle = nullptr;
    ~GlobalMemory() {
        if (handle) ::GlobalFree(handle);
    }
};

}  // namespace

PrintRequest show_print_window(PrintDialogLogic& logic) {
    std::string error;
    if (!ui::prepare_display(error)) throw std::runtime_error("the print dialog cannot be shown: " + error);
    // At least one page, so the range 1..pages is never empty, even for an empty document.
    const int pages = std::max(1, logic.page_count());

    PRINTDLGW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = ::GetActiveWindow();
    dialog.Flags = PD_ALLPAGES | PD_NOSELECTION | PD_HIDEPRINTTOFILE | PD_USEDEVMODECOPIESANDCOLLATE;
    dialog.nFromPage = 1;
    dialog.nToPage = static_cast<WORD>(pages);
    dialog.nMinPage = 1;
    dialog.nMaxPage = static_cast<WORD>(pages);
    dialog.nCopies = static_cast<WORD>(logic.copies());
    GlobalMemory mode, names;
    const BOOL ok = ::PrintDlgW(&dialog);
    // The handles are taken over before the result is checked, so whatever the dialog left in them
    // is freed on every path.
    mode.handle = dialog.hDevMode;
    names.handle = dialog.hDevNames;
    if (!ok) {
        const DWORD code = ::CommDlgExtendedError();
        // A zero extended error means the user cancelled or closed the dialog.
        if (code == 0) return PrintDialogLogic::cancel();
        if (code == PDERR_NODEFAULTPRN || code == PDERR_NODEVICES)
            throw std::runtime_error("the print dialog cannot be shown: there is no printer");
        throw std::runtime_error("the print dialog failed (error " + std::to_string(code) + ")");
    }

    PrintRequest request;
    request.target = PrintRequest::Target::Printer;
    if (const auto* n = static_cast<const DEVNAMES*>(names.handle ? ::GlobalLock(names.handle) : nullptr)) {
        request.printer = platform::win32::narrow(reinterpret_cast<const wchar_t*>(n) + n->wDeviceOffset);
        ::GlobalUnlock(names.handle);
    }
    int copies = dialog.nCopies;
    if (const auto* m = static_cast<const DEVMODEW*>(mode.handle ? ::GlobalLock(mode.handle) : nullptr)) {
        if (request.printer.empty()) request.printer = platform::win32::narrow(m->dmDeviceName);
        // With PD_USEDEVMODECOPIESANDCOLLATE the count may live in the device mode instead:
        // nCopies 1 and dmCopies 3 give 3.
        if ((m->dmFields & DM_COPIES) && m->dmCopies > copies) copies = m->dmCopies;
        ::GlobalUnlock(mode.handle);
    }
    if (request.printer.empty()) throw std::runtime_error("the print dialog named no printer");
    request.copies = std::clamp(copies, 1, PrintDialogLogic::kMaxCopies);
    int from = 1, to = pages;
    if (dialog.Flags & PD_PAGENUMS) {
        from = std::clamp<int>(dialog.nFromPage, 1, pages);
        // The end is clamped from the start upward, so a reversed range such as 5..2 in a ten-page
        // document becomes 5..5.
        to = std::clamp<int>(dialog.nToPage, from, pages);
    }
    for (int p = from; p <= to; ++p) request.pages.push_back(p);
    return request;
}

}  // namespace vorla::ui
