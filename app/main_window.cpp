/*
 * Builds the main window at fixed positions and stands between its widgets and control_, which
 * does the work of the runs. Clicks, page events and timer ticks go to control_, which in turn
 * reads the fields and shows its progress through the methods at the end. Widget text is UTF-8 and
 * control_ works in UTF-16, so text is converted on each crossing. The constructor lays out the
 * controls before it loads anything, the multi-site form is added by a separate call to
 * CreateForm2, and closing the window ends the process.
 */
#include "app/main_window.h"

#include "app/dialogs.h"
#include "app/program.h"
#include "lists/utf.h"

#include <gtkmm/cssprovider.h>

#include <cstdlib>

namespace quillet {

namespace {

// The publisher's domain in the caption, and the example in the domain hint.
constexpr const char* kCaption = "Quillet 1.4 by quillet.example";
constexpr const char* kExampleDomain = "example.com";

// Tahoma where it is installed; fontconfig substitutes its nearest otherwise.
constexpr const char* kStyle = R"css(
window.quillet-main, window.quillet-main *, window.quillet-form2, window.quillet-form2 * {
    font-family: Tahoma;
    font-size: 11px;
}
window.quillet-main .quillet-13 { font-size: 13px; }
window.quillet-form2 .quillet-16 { font-size: 16px; }
)css";

// The style provider applies to the whole screen, so one installation serves each window that
// carries the style classes. It needs an open display.
void install_style() {
    static bool done = false;
    if (done)
        return;
    auto css = Gtk::CssProvider::create();
    css->load_from_data(kStyle);
    Gtk::StyleContext::add_provider_for_screen(Gdk::Screen::get_default(), css,
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // Set only after the style is in place, so a load that throws is tried again on the next call.
    done = true;
}

} // namespace

// Gtk::Fixed reports the extent of its children as its minimum, here at least 1330 + 140 = 1470
// for Label2, and the window could not be made narrower. With 0 it can shrink and the controls are
// cut off; the natural width stays.
void FormLayout::get_preferred_width_vfunc(int& minimum, int& natural) const {
    Gtk::Fixed::get_preferred_width_vfunc(minimum, natural);
    minimum = 0;
}

void FormLayout::get_preferred_height_vfunc(int& minimum, int& natural) const {
    Gtk::Fixed::get_preferred_height_vfunc(minimum, natural);
    minimum = 0;
}

// Members are initialised in the order the class declares them, not in the order written here, and
// control_ is handed the browser, loop and scheduler. BuildControls must run before FormCreate,
// which moves the browser inside layout_ and hides a button that show_all has shown.
TForm1::TForm1(Desktop& desktop, Places places, const CodePage& code_page, GlibEventLoop& loop)
    : Edit1(), Button1("Запустить"), Button2("открыть"), Button3("Сохранить"),
      Button4("Много сайтов"), Button5("Следующий"), CheckBox1("Ручной прогон"),
      CheckBox2("BB коды"), CheckBox3("A < href="), Chebox4("Оригинальные"), desktop_(desktop),
      loop_(loop), scheduler_([this](const std::function<void()>& tick) { Guarded(tick); }),
      control_(*this, Chromium1, loop_, scheduler_, desktop_, std::move(places), code_page) {
    BuildControls();
    FormCreate();
}

TForm1::~TForm1() = default;

void TForm1::Guarded(const std::function<void()>& handler) {
    // The qualifier is needed: a bare Guarded would find this member and call itself without end.
    quillet::Guarded(handler);
}

void TForm1::BuildControls() {
    install_style();
    set_title(kCaption);
    set_default_size(kDesignWidth, kDesignHeight);
    move(0, 0);
    get_style_context()->add_class("quillet-main");

    Edit1.set_text("site.ru");
    Edit1.set_tooltip_text(std::string("Введите имя сайта без http, https и www. Например ") +
                           kExampleDomain);
    Button1.set_tooltip_text("Запуск автоматического режима. Перед закуском пропишите url  сайта");
    Edit2.set_text("20");
    Edit2.set_tooltip_text("Задерка в секундах. Рекомендуется больше 10");
    Edit3.set_tooltip_text("Тут отображается текущий url. ");
    CheckBox2.set_active(true);
    CheckBox3.set_active(true);
    Chebox4.set_active(true);
    for (Gtk::Widget* w :
         std::initializer_list<Gtk::Widget*>{&Edit1, &Button1, &Button3, &CheckBox1, &Button5,
                                             &CheckBox2, &CheckBox3, &Chebox4, &Label1})
        w->get_style_context()->add_class("quillet-13");

    // Top band, then the row below Edit3, then the band of the switches.
    struct Place {
        // Pixels within layout_. Edit1 ends at 10 + 200 = 210 and Edit2 starts at 218, which
        // leaves a gap of 8. A control without a row in the table is not placed.
        Gtk::Widget& widget;
        int x, y, width, height;
    };
    const Place places[] = {
        {Edit1, 10, 10, 200, 26},    {Edit2, 218, 10, 50, 26},     {Button1, 276, 8, 110, 30},
        {Button4, 394, 8, 110, 30},  {Button5, 512, 8, 110, 30},   {CheckBox1, 632, 12, 130, 22},
        {Edit3, 900, 10, 420, 26},   {Label2, 1330, 14, 140, 20},  {Edit4, 900, 44, 420, 26},
        {Button2, 1330, 42, 90, 30}, {CheckBox2, 10, 80, 100, 22}, {CheckBox3, 120, 80, 110, 22},
        {Chebox4, 240, 80, 130, 22}, {Label1, 250, 82, 100, 18},   {Button3, 380, 76, 110, 30},
    };
    for (const auto& p : places) {
        // The request is a lower bound: Gtk::Fixed gives a child its minimum size, so a label too
        // long for its width makes the widget grow over its neighbour.
        p.widget.set_size_request(p.width, p.height);
        layout_.put(p.widget, p.x, p.y);
    }
    Label2.set_xalign(0);
    // Entries are as wide as they are placed, not as their default character
    // count wants.
    for (Gtk::Entry* entry : {&Edit1, &Edit2, &Edit3, &Edit4})
        entry->set_width_chars(1);
    // A first place and size only; FormCreate moves the browser to the left edge and gives it the
    // size of the window.
    layout_.put(Chromium1.widget(), 32, kBrowserTop);
    Chromium1.widget().set_size_request(1417, 537);

    add(layout_);

    // Keyboard focus in the designed order.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    layout_.set_focus_chain({&Chromium1.widget(), &Edit1, &Button1, &Edit2, &Edit3, &Button3,
                             &CheckBox1, &Button5, &CheckBox2, &CheckBox3, &Chebox4, &Edit4,
                             &Button2, &Button4});
#pragma GCC diagnostic pop

    // The handlers capture this and are not disconnected here, so the form must outlive the
    // widgets' and the browser's events.
    Button1.signal_clicked().connect([this] { Button1Click(); });
    Button2.signal_clicked().connect([this] { Button2Click(); });
    Button3.signal_clicked().connect([this] { Button3Click(); });
    Button4.signal_clicked().connect([this] { Button4Click(); });
    Button5.signal_clicked().connect([this] { Button5Click(); });
    CheckBox1.signal_toggled().connect([this] { CheckClick(); });
    Chromium1.OnLoadEnd.connect(
        [this](LoadId id, const std::u16string& url) { Chromium1LoadEnd(id, url); });
    Chromium1.OnLoadError.connect([this](LoadId id) { Chromium1LoadError(id); });

    // Shows Button5 as well, which FormCreate then hides. A later show_all would bring it back in
    // automatic mode.
    layout_.show_all();
}

void TForm1::FormCreate() {
    maximize();
    // A list that cannot be read is reported, and start-up goes on with an
    // empty one.
    Guarded([&] { control_.LoadServiceList(); });
    // CheckBox1 starts unticked, so the window opens in automatic mode, where show_mode_controls
    // also keeps this button hidden.
    Button5.hide();
    // The error box above runs the loop, where about:blank may have ended.
    control_.state().PageLoaded = false;
    // The browser spans the designed window from the left edge and keeps
    // that size when the window is maximised or resized.
    int width = 0;
    int height = 0;
    // The window is not on screen yet, so this gives the size asked for in BuildControls and not
    // the maximised one.
    get_size(width, height);
    layout_.move(Chromium1.widget(), 0, kBrowserTop);
    Chromium1.widget().set_size_request(width, height);
    Chromium1.Load(from_utf8(StartPageUri(control_.places().program_dir)));
}

// Until this has run Form2_ is null, which Button4Click and show_run_activity allow for.
void TForm1::CreateForm2() {
    Form2_ = std::make_unique<TForm2>(
        [this](const std::u16string& domains) { StartMultiSiteRun(domains); });
    Form2_->set_transient_for(*this);
    // Run states reported before the form existed did not reach it, so it is given the current one
    // now.
    show_run_activity(control_.single_run_active(), control_.multi_run_active());
}

void TForm1::StartMultiSiteRun(const std::u16string& domains) {
    Guarded([&] {
        // Refused without a message, and the form stays open with its text.
        if (!control_.can_start_multi_run())
            return;
        // The domains are handed over before the form is hidden and the run begins. If this
        // throws, the form is still there and nothing has started.
        control_.SetDomains(domains);
        Form2_->hide();
        control_.Timer2Timer();
    });
}

void TForm1::FormClose() {
    // Stop every source of events before the browser goes, then end at once:
    // whatever run was in progress does not continue.
    control_.Timer1().set_enabled(false);
    loop_.request_termination();
    // No destructors or exit handlers run and open streams are not flushed, so whatever must be
    // kept has to be written before this point.
    std::_Exit(0);
}

bool TForm1::on_delete_event(GdkEventAny*) {
    // Control does not come back from here, hence no return value; if FormClose ever returned,
    // this method would need one.
    FormClose();
}

void TForm1::Button2Click() {
    Guarded([&] {
        // Only web addresses: the field holds whatever page the browser ended
        // on, or what the user typed.
        const std::string address = Edit4.get_text();
        // Other text is passed over without a message.
        if (IsWebAddress(address))
            desktop_.open_uri(address);
    });
}

void TForm1::Button4Click() {
    Guarded([&] {
        // The form is hidden and not destroyed when a run starts, so the same one comes back here.
        if (Form2_)
            Form2_->present();
    });
}

void TForm1::Chromium1LoadEnd(LoadId id, const std::u16string& url) {
    // An exception from control_ is dealt with here and does not travel on through the browser's
    // signal.
    Guarded([&] { control_.Chromium1LoadEnd(id, url); });
}

void TForm1::Chromium1LoadError(LoadId id) {
    Guarded([&] { control_.Chromium1LoadError(id); });
}

std::u16string TForm1::domain() {
    // Read afresh at each call and passed on as typed, without trimming or checks, so an edit made
    // during a run is seen by the next call.
    return from_utf8(Edit1.get_text().raw());
}

std::u16string TForm1::pause_text() {
    // Not checked to be a number here; whoever asks for the pause must cope with an empty field or
    // other text.
    return from_utf8(Edit2.get_text().raw());
}

void TForm1::show_template(const std::u16string& text) {
    Edit3.set_text(to_utf8(text));
}

void TForm1::show_loaded_address(const std::u16string& url) {
    Edit4.set_text(to_utf8(url));
}

void TForm1::show_remaining(const std::u16string& text) {
    Label2.set_text(to_utf8(text));
}

bool TForm1::manual_mode() {
    return CheckBox1.get_active();
}

// Manual mode swaps the pause field and both start buttons for Button5. With Button4 hidden, the
// multi-site form cannot be opened from this window in that mode.
void TForm1::show_mode_controls(bool manual) {
    Edit2.set_visible(!manual);
    Button1.set_visible(!manual);
    Button4.set_visible(!manual);
    Button5.set_visible(manual);
}

LinkListSwitches TForm1::link_list_switches() {
    // Filled by position with three bools, so a changed order would still compile and silently
    // swap the switches.
    return {CheckBox2.get_active(), CheckBox3.get_active(), Chebox4.get_active()};
}

// A single run leaves Button1 and Button5 usable and blocks only the start in Form2_; a multi-site
// run blocks all three. With (true, false) the buttons stay on and AllowStart gets false.
void TForm1::show_run_activity(bool single_run, bool multi_run) {
    Button1.set_sensitive(!multi_run);
    Button5.set_sensitive(!multi_run);
    if (Form2_)
        Form2_->AllowStart(!single_run && !multi_run);
}

void TForm1::message_box(const std::u16string& text) {
    ShowMessageBox(to_utf8(text));
}

} // namespace quillet
