// The settlement choices dialog on screen (Linux: FLTK; Windows: Win32). The
// logic is query::TF_display; the view shows it modally within the call, runs
// its FormShow and forwards the cashier's clicks to its handlers.
#pragma once

#include <string>
#include <vector>

#include "dialogs/dialog_host.h"
#include "dialogs/settlement_choices.h"

namespace vorla::ui {

// The window class of the dialog's window (X11 class, Win32 class name).
inline constexpr const char* kSettlementWindowClass = "vorla-settlement";

// The modal window of the platform. `on_shown`, when set, runs once the window is on the
// screen, inside its event loop (tests drive the real dialog through it).
using ShownHook = void (*)(void* data);
DialogOutcome show_settlement_window(query::TF_display& form, ShownHook on_shown = nullptr,
                                     void* hook_data = nullptr);

}  // namespace vorla::ui
