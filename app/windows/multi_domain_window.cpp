#include "app/windows/multi_domain_window.h"

#include "base/utf.h"
#include "texts/window_texts.h"

namespace quillet {

TForm2::TForm2(std::function<void(const std::u16string&, int)> start,
               std::function<void()> continue_run)
    : Label1(texts::kManyDomainsInstruction), Button1(texts::kStartManyDomains, true),
      Button2(texts::kCancel, true), LanesLabel(texts::kLanes, true),
      Lanes(Gtk::Adjustment::create(1, 1, 8, 1, 1, 0)), ContinueButton(texts::kContinueRun, true),
      start_(std::move(start)), continue_(std::move(continue_run)) {
    set_title(texts::kManyDomainsCaption);
    set_default_size(750, 473);
    set_position(Gtk::WIN_POS_CENTER);
    get_style_context()->add_class("quillet-form2");
    Label1.get_style_context()->add_class("quillet-16");
    LayOut();

    // Ctrl+Enter in the field starts, as Enter alone starts a new line.
    Memo1.signal_key_press_event().connect(
        [this](GdkEventKey* event) {
            const bool enter = event->keyval == GDK_KEY_Return || event->keyval == GDK_KEY_KP_Enter;
            if (!enter || !(event->state & GDK_CONTROL_MASK))
                return false;
            if (Button1.is_sensitive())
                Button1.clicked();
            return true;
        },
        false);
    Button1.signal_clicked().connect([this] { Button1Click(); });
    Button2.signal_clicked().connect([this] { Button2Click(); });
    ContinueButton.signal_clicked().connect([this] { continue_(); });
}

void TForm2::LayOut() {
    // Long lines wrap on screen but stay one domain each.
    Memo1.set_wrap_mode(Gtk::WRAP_WORD_CHAR);
    memo_scroll_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    memo_scroll_.set_shadow_type(Gtk::SHADOW_IN);
    memo_scroll_.add(Memo1);

    // The instruction, the field taking all the room there is, and the two
    // buttons side by side below it.
    constexpr int kGap = 12;
    Label1.set_xalign(0);
    Label1.set_line_wrap(true);
    memo_scroll_.set_vexpand(true);
    memo_scroll_.set_size_request(-1, 120);
    Button1.set_size_request(145, 41);
    Button2.set_size_request(129, 41);
    buttons_.set_spacing(kGap);
    buttons_.set_halign(Gtk::ALIGN_CENTER);
    // How many browsers visit at once: 1 is one request at a time.
    LanesLabel.set_mnemonic_widget(Lanes);
    Lanes.set_numeric(true);
    // After the buttons, so that the tab order stays field, Запуск, Отмена.
    buttons_.pack_start(Button1, Gtk::PACK_SHRINK);
    buttons_.pack_start(Button2, Gtk::PACK_SHRINK);
    buttons_.pack_start(LanesLabel, Gtk::PACK_SHRINK);
    buttons_.pack_start(Lanes, Gtk::PACK_SHRINK);
    layout_.set_spacing(kGap);
    layout_.set_border_width(2 * kGap);
    // An interrupted run, above the field: what it is, and its button.
    InterruptedLabel.set_xalign(0);
    InterruptedLabel.set_line_wrap(true);
    interrupted_.set_spacing(kGap);
    interrupted_.pack_start(InterruptedLabel, Gtk::PACK_EXPAND_WIDGET);
    interrupted_.pack_start(ContinueButton, Gtk::PACK_SHRINK);
    layout_.pack_start(interrupted_, Gtk::PACK_SHRINK);
    layout_.pack_start(Label1, Gtk::PACK_SHRINK);
    layout_.pack_start(memo_scroll_, Gtk::PACK_EXPAND_WIDGET);
    layout_.pack_start(buttons_, Gtk::PACK_SHRINK);
    add(layout_);
    layout_.show_all();
    interrupted_.hide();
}

void TForm2::ShowInterruptedRun(const std::string& text) {
    InterruptedLabel.set_text(text);
    interrupted_.set_visible(!text.empty());
}

void TForm2::Button1Click() {
    Lanes.update(); // a number typed into the field counts, even unconfirmed
    start_(from_utf8(Memo1.get_buffer()->get_text().raw()), Lanes.get_value_as_int());
}

void TForm2::Button2Click() {
    hide();
}

bool TForm2::on_key_press_event(GdkEventKey* event) {
    if (event->keyval == GDK_KEY_Escape) {
        Button2Click();
        return true;
    }
    return Gtk::Window::on_key_press_event(event);
}

bool TForm2::on_delete_event(GdkEventAny*) {
    hide();
    return true; // the window lives on, hidden
}

} // namespace quillet
