// The windows of the workstation's toolkit (FLTK on Linux, Win32 on Windows)
// as the dialog host.
#pragma once

#include "dialogs/dialog_host.h"

namespace vorla::ui {

// The process's window host.
DialogHost& window_host();

}  // namespace vorla::ui
