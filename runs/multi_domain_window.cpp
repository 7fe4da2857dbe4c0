/*
 * Shows a window with a text field for domains, one to a line, and two buttons. The first hands
 * the whole text to the callback given at construction; the second, like closing the window, only
 * hides it, so the typed text is still there when it is shown again.
 */
#include "runs/multi_domain_window.h"

#include "lists/utf.h"

namespace quillet {

TForm2::TForm2(std::function<void(const std::u16string&)> start)
    : Label1("Вставьте домены без www и http. Один домен=одна строка"), Button1("Запуск"),
      Button2("Отмена"), start_(std::move(start)) {
    set_title("Множественный прогон");
    set_default_size(750, 473);
    set_position(Gtk::WIN_POS_CENTER);
    get_style_context()->add_class("quillet-form2");
    Label1.get_style_context()->add_class("quillet-16");

    // Long lines wrap on screen but stay one domain each.
    Memo1.set_wrap_mode(Gtk::WRAP_WORD_CHAR);
    // Wrapped lines need no horizontal bar, so only the vertical one may appear.
    memo_scroll_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    memo_scroll_.set_shadow_type(Gtk::SHADOW_IN);
    memo_scroll_.add(Memo1);

    Label1.set_size_request(442, 19);
    Label1.set_xalign(0);
    memo_scroll_.set_size_request(529, 273);
    Button1.set_size_request(145, 41);
    Button2.set_size_request(129, 41);
    layout_.put(Label1, 128, 24);
    layout_.put(memo_scroll_, 88, 64);
    layout_.put(Button1, 184, 384);
    layout_.put(Button2, 360, 384);
    add(layout_);
    // Shows the contents but not the window itself, which stays hidden until its owner shows it.
    layout_.show_all();

    Button1.signal_clicked().connect([this] { Button1Click(); });
    Button2.signal_clicked().connect([this] { Button2Click(); });
}

void TForm2::Button1Click() {
    // The text goes over unsplit and unchecked, empty or not, and the window stays open unless the
    // callback hides it.
    start_(from_utf8(Memo1.get_buffer()->get_text().raw()));
}

void TForm2::Button2Click() {
    hide();
}

bool TForm2::on_delete_event(GdkEventAny*) {
    hide();
    return true; // the window lives on, hidden
}

} // namespace quillet
