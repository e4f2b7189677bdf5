/*
 * Shows CardTypeLogic as a modal FLTK window and keeps every piece of state in the logic. Each
 * widget callback forwards the click, key or tick to the logic, and sync() then redraws the radio
 * items, the edit text and its enabled state, applies a pending focus request and hides the window
 * once the logic is closed. run() shows the window, tells the logic it is shown, schedules
 * on_timer and loops until the logic closes or the window disappears. All texts come from the
 * logic as GBK and are converted to UTF-8 for FLTK.
 */
#include "views/card_type_view.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Round_Button.H>

#include <array>
#include <memory>

#include "views/display.h"
#include "platform/platform.h"

namespace vorla::ui {
namespace {

using L = CardTypeLayout;

// The logic and the catalogue give GBK text, while FLTK draws UTF-8, so every label passes through
// this conversion before copy_label.
std::string utf8(std::string_view gbk_text) { return platform::gbk_to_utf8(gbk_text); }

class CardTypeWindow {
public:
    // Widgets created with new between the window's construction and end() become children that
    // the window deletes. Only window_ is owned here, so the raw pointers in items_ and edit_ stay
    // valid exactly as long as window_ does.
    explicit CardTypeWindow(CardTypeLogic& logic) : logic_(logic) {
        window_ = std::make_unique<Fl_Double_Window>(L::kWidth, L::kHeight);
        window_->copy_label(utf8(logic.caption()).c_str());
        window_->xclass(kCardTypeWindowClass);
        // The frame's close box (and Esc) goes to on_close, which cancels the logic just as the
        // Cancel button does.
        window_->callback(&CardTypeWindow::on_close, this);

        auto* group = new Fl_Group(L::group.x, L::group.y, L::group.w, L::group.h);
        group->box(FL_ENGRAVED_BOX);
        for (int i = 0; i < kCardTypeItemCount; ++i) {
            const auto b = L::item(i);
            auto* item = new Fl_Round_Button(b.x, b.y, b.w, b.h);
            item->copy_label(utf8(card_type_items()[static_cast<std::size_t>(i)]).c_str());
            // As radio buttons inside one group, setting one clears the others. The group holds
            // only the items, so the other buttons are not affected.
            item->type(FL_RADIO_BUTTON);
            item->callback(&CardTypeWindow::on_item, this);
            items_[static_cast<std::size_t>(i)] = item;
        }
        group->end();

        auto* label = new Fl_Box(L::label.x, L::label.y, L::label.w, L::label.h);
        label->copy_label(utf8(card_type_label_text()).c_str());
        label->align(FL_ALIGN_INSIDE | FL_ALIGN_RIGHT);

        edit_ = new Fl_Input(L::edit.x, L::edit.y, L::edit.w, L::edit.h);
        // With FL_WHEN_CHANGED every keystroke reaches on_edit, so the logic always holds the text
        // as it is being typed.
        edit_->when(FL_WHEN_CHANGED);
        edit_->callback(&CardTypeWindow::on_edit, this);

        auto* ok = new Fl_Return_Button(L::ok.x, L::ok.y, L::ok.w, L::ok.h);
        ok->copy_label(utf8(card_type_ok_text()).c_str());
        ok->callback(&CardTypeWindow::on_ok, this);
        auto* cancel = new Fl_Button(L::cancel.x, L::cancel.y, L::cancel.w, L::cancel.h);
        cancel->copy_label(utf8(card_type_cancel_text()).c_str());
        cancel->callback(&CardTypeWindow::on_close, this);
        auto* change_pin = new Fl_Button(L::change_pin.x, L::change_pin.y, L::change_pin.w, L::change_pin.h);
        change_pin->copy_label(utf8(card_type_change_pin_text()).c_str());
        change_pin->callback(&CardTypeWindow::on_change_pin, this);

        window_->end();
        window_->set_modal();
        // Centred on the screen. On a screen 1920 pixels wide, x = (1920 - 380) / 2 = 770.
        window_->position((Fl::w() - L::kWidth) / 2, (Fl::h() - L::kHeight) / 2);
        sync();
    }

    // The timeout carries `this`. Removing it here keeps a pending tick from calling into an
    // object that no longer exists.
    ~CardTypeWindow() { Fl::remove_timeout(&CardTypeWindow::on_timer, this); }

    void run() {
        window_->show();
        logic_.shown();
        // Schedules on_timer 0.2 s from now. on_timer passes the tick to the logic and re-renders.
        Fl::add_timeout(0.2, &CardTypeWindow::on_timer, this);
        sync();
        while (!logic_.closed() && window_->shown()) Fl::wait();
        // The loop can end with the logic still open if the window was hidden some other way.
        // Cancelling here means the logic is closed whenever run() returns.
        if (!logic_.closed()) logic_.cancel();
        Fl::remove_timeout(&CardTypeWindow::on_timer, this);
        window_->hide();
        // Flushes so that the hide reaches the display before control goes back to the caller.
        Fl::flush();
    }

private:
    // Renders the logic's state.
    void sync() {
        // Only the logic's selection is shown as set. A selection outside 0..kCardTypeItemCount-1
        // leaves every item cleared.
        for (int i = 0; i < kCardTypeItemCount; ++i)
            items_[static_cast<std::size_t>(i)]->value(i == logic_.selected() ? 1 : 0);
        const std::string text = utf8(logic_.edit_text());
        // The widget's text is replaced only when the logic's text differs from what it already
        // shows.
        if (text != edit_->value()) edit_->value(text.c_str());
        if (logic_.edit_enabled())
            edit_->activate();
        else
            edit_->deactivate();
        // The focus is moved only while the window is visible and the field is active.
        if (auto focus = logic_.take_focus_request(); focus && window_->visible() && edit_->active()) {
            edit_->take_focus();
            // position(size(), 0) places the cursor at the end and the mark at 0, which selects
            // the whole text. For "1234" that is cursor 4, mark 0.
            if (focus->select_all) edit_->position(edit_->size(), 0);
        }
        // A step that closes the logic hides the window, and that ends run()'s loop.
        if (logic_.closed()) window_->hide();
    }

    static void on_item(Fl_Widget* w, void* self_ptr) {
        auto* self = static_cast<CardTypeWindow*>(self_ptr);
        for (int i = 0; i < kCardTypeItemCount; ++i)
            if (self->items_[static_cast<std::size_t>(i)] == w) self->logic_.select(i);
        self->sync();
    }
    static void on_edit(Fl_Widget*, void* self_ptr) {
        auto* self = static_cast<CardTypeWindow*>(self_ptr);
        // The text goes back as GBK. No sync follows, because the widget already shows what was
        // typed.
        self->logic_.edit(platform::utf8_to_gbk(self->edit_->value()));
    }
    static void on_ok(Fl_Widget*, void* self_ptr) {
        auto* self = static_cast<CardTypeWindow*>(self_ptr);
        self->logic_.press_ok();
        self->sync();
    }
    static void on_close(Fl_Widget*, void* self_ptr) {
        auto* self = static_cast<CardTypeWindow*>(self_ptr);
        self->logic_.cancel();
        self->sync();
    }
    static void on_change_pin(Fl_Widget*, void* self_ptr) {
        auto* self = static_cast<CardTypeWindow*>(self_ptr);
        self->logic_.press_change_pin();
        self->sync();
    }
    static void on_timer(void* self_ptr) {
        auto* self = static_cast<CardTypeWindow*>(self_ptr);
        self->logic_.timer_tick();
        self->sync();
    }

    CardTypeLogic& logic_;
    std::unique_ptr<Fl_Double_Window> window_;
    std::array<Fl_Round_Button*, kCardTypeItemCount> items_{};
    Fl_Input* edit_ = nullptr;
};

}  // namespace

// prepare_display fails before any widget exists, so on false the logic is left untouched.
bool run_card_type_view(CardTypeLogic& logic, std::string& error) {
    if (!ui::prepare_display(error)) return false;
    CardTypeWindow window(logic);
    window.run();
    return true;
}

}  // namespace vorla::ui
