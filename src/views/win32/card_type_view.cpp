// The card type selection dialog as a Win32 window: renders CardTypeLogic in
// the layout of CardTypeLayout and forwards clicks, keys and Timer1 (a thread
// timer of 200 ms in the calling thread's message loop) to it.
#include "views/card_type_view.h"

#include <array>

#include "views/display.h"
#include "platform/platform.h"
#include "views/win32/control_ids.h"
#include "views/win32/window_kit.h"

#include <imm.h>

namespace vorla::ui {
namespace {

namespace kit = ui::win32;
using L = CardTypeLayout;

constexpr int kItemId = kit::kCardTypeItemId;
constexpr int kEditId = kit::kCardTypeEditId;
constexpr int kChangePinId = kit::kCardTypeChangePinId;
// Id of the only timer this window sets. The WM_TIMER handler kills it before calling timer_tick,
// and run sets it once, so the logic gets at most one tick about 200 ms after the window is shown.
constexpr UINT_PTR kTimerId = 1;
constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU;
constexpr DWORD kExStyle = WS_EX_DLGMODALFRAME;

class CardTypeWindow {
public:
    explicit CardTypeWindow(CardTypeLogic& logic) : logic_(logic) {}

    // Returns false with `error` set only when the window class cannot be registered or the window
    // cannot be created. Otherwise it blocks in its own message loop and returns true once the
    // logic is closed or the window is gone.
    bool run(std::string& error) {
        const std::wstring class_name = platform::win32::widen(kCardTypeWindowClass);
        kit::WindowClass window_class(class_name.c_str(), &CardTypeWindow::proc,
                                      reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1));
        if (!window_class.ok()) {
            error = "the dialog's window class cannot be registered";
            return false;
        }
        kit::ModalScope modal;
        const SIZE size = kit::window_size_for_client(L::kWidth, L::kHeight, kStyle, kExStyle);
        const std::wstring caption = platform::win32::widen(logic_.caption());
        // `this` travels as the creation parameter so proc can find the object. WM_NCCREATE stores
        // window_ before CreateWindowExW returns, so messages sent during creation already see the
        // handle.
        window_ = ::CreateWindowExW(kExStyle, class_name.c_str(), caption.c_str(), kStyle, CW_USEDEFAULT,
                                    CW_USEDEFAULT, size.cx, size.cy, modal.owner(), nullptr, kit::module_instance(),
                                    this);
        if (!window_) {
            error = "the dialog window cannot be created: " +
                    platform::gbk_to_utf8(platform::win32::error_text(::GetLastError()));
            return false;
        }
        // build must run before any sync, because sync reads items_ and edit_.
        build();
        kit::centre(window_);
        // The first sync lets the window appear with the logic's state already drawn.
        sync();
        ::ShowWindow(window_, SW_SHOW);
        ::SetForegroundWindow(window_);
        ::UpdateWindow(window_);
        logic_.shown();
        ::SetTimer(window_, kTimerId, 200, nullptr);
        // The second sync, after shown(), applies what shown() changed. A focus request can only
        // take effect now, because sync honours it only for a visible window.
        sync();
        // The loop also ends if the window was destroyed some other way or pump_message reports
        // false.
        while (!logic_.closed() && ::IsWindow(window_))
            if (!kit::pump_message(window_)) break;
        // Leaving the loop without the logic closed (window gone or pump stopped) is treated as
        // Cancel.
        if (!logic_.closed()) logic_.cancel();
        // The window may already be destroyed, so the timer and window are only torn down while it
        // still exists.
        if (::IsWindow(window_)) {
            ::KillTimer(window_, kTimerId);
            ::DestroyWindow(window_);
        }
        return true;
    }

private:
    void build() {
        HFONT font = font_.handle();
        kit::make_control(window_, L"BUTTON", "", BS_GROUPBOX, L::group.x, L::group.y, L::group.w, L::group.h, -1,
                          font);
        // Item i gets command id kItemId + i (100..104). Only the first carries WS_GROUP, so the
        // five form one group. BS_RADIOBUTTON is not automatic: the check marks change only
        // through sync, from logic_.selected().
        for (int i = 0; i < kCardTypeItemCount; ++i) {
            const auto b = L::item(i);
            items_[static_cast<std::size_t>(i)] =
                kit::make_control(window_, L"BUTTON", card_type_items()[static_cast<std::size_t>(i)],
                                  BS_RADIOBUTTON | WS_TABSTOP | (i == 0 ? WS_GROUP : 0), b.x, b.y, b.w, b.h,
                                  kItemId + i, font);
        }
        kit::make_control(window_, L"STATIC", card_type_label_text(), SS_RIGHT | SS_CENTERIMAGE, L::label.x,
                          L::label.y, L::label.w - 5, L::label.h, -1, font);
        // The edit is inset 2 px top and bottom within its layout box.
        edit_ = kit::make_control(window_, L"EDIT", "", ES_AUTOHSCROLL | WS_TABSTOP | WS_GROUP, L::edit.x,
                                  L::edit.y + 2, L::edit.w, L::edit.h - 4, kEditId, font, WS_EX_CLIENTEDGE);
        // E_userid takes numbers and codes: no input method.
        ::ImmAssociateContext(edit_, nullptr);
        kit::make_control(window_, L"BUTTON", card_type_ok_text(), BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, L::ok.x,
                          L::ok.y, L::ok.w, L::ok.h, IDOK, font);
        kit::make_control(window_, L"BUTTON", card_type_cancel_text(), BS_PUSHBUTTON | WS_TABSTOP, L::cancel.x,
                          L::cancel.y, L::cancel.w, L::cancel.h, IDCANCEL, font);
        kit::make_control(window_, L"BUTTON", card_type_change_pin_text(), BS_PUSHBUTTON | WS_TABSTOP,
                          L::change_pin.x, L::change_pin.y, L::change_pin.w, L::change_pin.h, kChangePinId, font);
    }

    // Renders the logic's state.
    void sync() {
        // Setting the edit's text below raises EN_CHANGE; syncing_ makes on_command ignore it so
        // the logic's own text is not fed back into edit().
        syncing_ = true;
        for (int i = 0; i < kCardTypeItemCount; ++i)
            ::SendMessageW(items_[static_cast<std::size_t>(i)], BM_SETCHECK,
                           i == logic_.selected() ? BST_CHECKED : BST_UNCHECKED, 0);
        // The text is written only when it differs, which avoids a needless EN_CHANGE and keeps
        // the caret where the cashier left it.
        if (kit::text_of(edit_) != logic_.edit_text()) kit::set_text(edit_, logic_.edit_text());
        ::EnableWindow(edit_, logic_.edit_enabled() ? TRUE : FALSE);
        // The request is taken (consumed) even when it cannot be applied. EM_SETSEL (0, -1)
        // selects the whole text, and (-1, 0) drops any selection.
        if (auto focus = logic_.take_focus_request();
            focus && ::IsWindowVisible(window_) && ::IsWindowEnabled(edit_)) {
            ::SetFocus(edit_);
            ::SendMessageW(edit_, EM_SETSEL, focus->select_all ? 0 : static_cast<WPARAM>(-1),
                           focus->select_all ? -1 : 0);
        }
        syncing_ = false;
        // Once the logic is closed the pending tick is no longer wanted.
        if (logic_.closed()) ::KillTimer(window_, kTimerId);
    }

    void on_command(int id, int code) {
        // A double click selects the item just as a single click does.
        if (id >= kItemId && id < kItemId + kCardTypeItemCount && (code == BN_CLICKED || code == BN_DOUBLECLICKED)) {
            logic_.select(id - kItemId);
        } else if (id == kEditId && code == EN_CHANGE) {
            // Typing returns without a sync, so each keystroke only reaches the logic and the
            // window is not re-rendered.
            if (!syncing_) logic_.edit(kit::text_of(edit_));
            return;
        } else if (id == IDOK) {
            logic_.press_ok();
        } else if (id == IDCANCEL) {
            logic_.cancel();
        } else if (id == kChangePinId) {
            logic_.press_change_pin();
        } else {
            // Unknown commands change nothing, so no sync is needed.
            return;
        }
        sync();
    }

    static LRESULT CALLBACK proc(HWND window, UINT message, WPARAM wp, LPARAM lp) {
        CardTypeWindow* self = kit::window_object<CardTypeWindow>(window, message, lp);
        if (!self) return ::DefWindowProcW(window, message, wp, lp);
        if (message == WM_NCCREATE) self->window_ = window;
        switch (message) {
            // LOWORD is the control id and HIWORD the notification code.
            case WM_COMMAND: self->on_command(LOWORD(wp), HIWORD(wp)); return 0;
            case WM_TIMER:
                if (wp == kTimerId) {
                    ::KillTimer(window, kTimerId);
                    self->logic_.timer_tick();
                    self->sync();
                }
                return 0;
            // WM_CLOSE is not passed on, so the window is not destroyed here. Cancel closes the
            // logic, and run's loop then destroys the window.
            case WM_CLOSE:
                self->logic_.cancel();
                self->sync();
                return 0;
            // Clearing the user data stops any later message from reaching an object that is about
            // to go away.
            case WM_NCDESTROY: ::SetWindowLongPtrW(window, GWLP_USERDATA, 0); break;
            default: break;
        }
        return ::DefWindowProcW(window, message, wp, lp);
    }

    CardTypeLogic& logic_;
    kit::Font font_;
    HWND window_ = nullptr;
    std::array<HWND, kCardTypeItemCount> items_{};
    HWND edit_ = nullptr;
    bool syncing_ = false;
};

}  // namespace

// Without a usable display `error` is filled and no window is created.
bool run_card_type_view(CardTypeLogic& logic, std::string& error) {
    if (!ui::prepare_display(error)) return false;
    CardTypeWindow window(logic);
    return window.run(error);
}

}  // namespace vorla::ui
