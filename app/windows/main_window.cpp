#include "app/windows/main_window.h"

#include "app/pictures.h"
#include "app/program.h"
#include "app/windows/dialogs.h"
#include "app/windows/keys.h"
#include "base/utf.h"
#include "engine/pause.h"
#include "texts/window_texts.h"
#include "webkit/thumbnail_writer.h"

#include <glibmm/main.h>
#include <gtkmm/cssprovider.h>

#include <algorithm>

#include <cstdlib>

namespace quillet {

namespace {

// Tahoma where it is installed; fontconfig substitutes its nearest otherwise.
// Sizes in points follow the desktop's text scale: at 96 dots per inch 8.25pt
// is 11 pixels, 9.75pt 13 and 12pt 16. The size is set on the window and on
// the controls that differ; a control's caption inherits it.
constexpr const char* kStyle = R"css(
window.quillet-main, window.quillet-form2 {
    font-family: Tahoma;
    font-size: 8.25pt;
}
window.quillet-main .quillet-13 { font-size: 9.75pt; }
window.quillet-main progressbar text { font-size: 8.25pt; color: @theme_fg_color; }
window.quillet-form2 .quillet-16 { font-size: 12pt; }
)css";

void install_style() {
    static bool done = false;
    if (done)
        return;
    auto css = Gtk::CssProvider::create();
    css->load_from_data(kStyle);
    Gtk::StyleContext::add_provider_for_screen(Gdk::Screen::get_default(), css,
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    done = true;
}

// Space between controls and around the bands, as on the designed form.
constexpr int kGap = 8;

} // namespace

TForm1::TForm1(Desktop& desktop, Places places, const CodePage& code_page, GlibEventLoop& loop,
               RunLimits limits)
    // Each caption with its mnemonic (Alt and the underlined letter).
    : Timer1(scheduler_, [this] { TimerStart(); }), Button1(texts::kStartRun, true),
      Button2(texts::kOpenAddress, true), Button3(texts::kSave, true),
      Button4(texts::kManyDomains, true), Button5(texts::kNextStep, true),
      CheckBox1(texts::kManualRun, true), CheckBox2(texts::kBbCodes, true),
      CheckBox3(texts::kAnchors, true), Chebox4(texts::kPlainUrls, true), StopButton(texts::kStop),
      desktop_(desktop), loop_(loop), lane_grid_(layout_, Chromium1),
      control_(*this, {*this, *this, lane_grid_}, Chromium1, loop_, Timer1, desktop_,
               {ServiceList, ServiceIndex}, std::move(places), code_page, limits) {
    TakePictures(true);
    BuildControls();
    FormCreate();
    SetBoxParent(*this);
}

TForm1::~TForm1() {
    progress_refresh_.disconnect();
    ForgetBoxParent(*this);
}

void TForm1::BuildControls() {
    install_style();
    set_title(texts::kMainCaption);
    set_default_size(kDesignWidth, kDesignHeight);
    move(0, 0);
    get_style_context()->add_class("quillet-main");

    Edit1.set_text("site.ru");
    Edit1.set_tooltip_text(std::string(texts::kDomainHint) + texts::kExampleDomain);
    Button1.set_tooltip_text(texts::kStartRunHint);
    Edit2.set_text("20");
    Edit2.set_tooltip_text(texts::kPauseHint);
    Edit3.set_tooltip_text(texts::kTemplateHint);
    CheckBox2.set_active(true);
    CheckBox3.set_active(true);
    Chebox4.set_active(true);
    StopButton.set_sensitive(false);
    for (Gtk::Widget* w :
         std::initializer_list<Gtk::Widget*>{&Edit1, &Button1, &Button3, &CheckBox1, &Button5,
                                             &CheckBox2, &CheckBox3, &Chebox4, &Label1})
        w->get_style_context()->add_class("quillet-13");

    LayOutBands();
    Chromium1.widget().set_hexpand(true);
    Chromium1.widget().set_vexpand(true);
    layout_.pack_start(bands_, Gtk::PACK_SHRINK);
    layout_.pack_start(Chromium1.widget(), Gtk::PACK_EXPAND_WIDGET);
    add(layout_);

    focus_order_ = std::make_unique<FocusOrder>(
        layout_, std::vector<Gtk::Widget*>{&Chromium1.widget(), &Edit1, &Button1, &Edit2, &Edit3,
                                           &Button3, &CheckBox1, &Button5, &CheckBox2, &CheckBox3,
                                           &Chebox4, &Edit4, &Button2, &Button4});

    // Enter in the domain or the pause field starts the run, as the button
    // beside them would.
    for (Gtk::Entry* field : {&Edit1, &Edit2})
        field->signal_activate().connect([this] {
            if (Button1.get_visible() && Button1.is_sensitive())
                Button1.clicked();
        });
    // An announced end stops asking for attention once the user comes.
    signal_focus_in_event().connect([this](GdkEventFocus*) {
        set_urgency_hint(false);
        return false;
    });
    Button1.signal_clicked().connect([this] { Button1Click(); });
    Button2.signal_clicked().connect([this] { Button2Click(); });
    Button3.signal_clicked().connect([this] { Button3Click(); });
    Button4.signal_clicked().connect([this] { Button4Click(); });
    Button5.signal_clicked().connect([this] { Button5Click(); });
    CheckBox1.signal_toggled().connect([this] { CheckClick(); });
    StopButton.signal_clicked().connect([this] { StopClick(); });
    chromium1_load_end_ =
        Chromium1.OnLoadEnd.Connect([this](LoadId, const PageEnd& end) { Chromium1LoadEnd(end); });

    layout_.show_all();
}

// The bands of the form. Top, left to right: the domain, the pause and the
// run controls, then the template in progress and the count of services
// left. Below the template: the last loaded address and "открыть". Below
// both: the link-list switches and "Сохранить". The browser gets the rest;
// only the two address fields grow with the window.
void TForm1::LayOutBands() {
    Edit1.set_width_chars(18);
    Edit2.set_width_chars(4);
    for (Gtk::Entry* entry : {&Edit3, &Edit4}) {
        entry->set_width_chars(12);
        entry->set_hexpand(true);
    }
    Label2.set_xalign(0);
    Label2.set_width_chars(18); // room for "Осталось сайтов" and a count

    for (Gtk::Box* band : {&top_band_, &second_band_})
        band->set_spacing(kGap);
    for (Gtk::Widget* w : std::initializer_list<Gtk::Widget*>{&Edit1, &Edit2, &Button1, &StopButton,
                                                              &Button4, &Button5, &CheckBox1})
        top_band_.pack_start(*w, Gtk::PACK_SHRINK);
    switch_with_label_.add(Chebox4);
    switch_with_label_.add_overlay(Label1);
    switch_with_label_.set_overlay_pass_through(Label1, true);
    for (Gtk::Widget* w :
         std::initializer_list<Gtk::Widget*>{&CheckBox2, &CheckBox3, &switch_with_label_, &Button3})
        second_band_.pack_start(*w, Gtk::PACK_SHRINK);

    Button2.set_halign(Gtk::ALIGN_START);
    bands_.set_column_spacing(kGap);
    bands_.set_row_spacing(kGap / 2);
    bands_.set_border_width(kGap);
    bands_.attach(top_band_, 0, 0);
    bands_.attach(Edit3, 1, 0);
    bands_.attach(Label2, 2, 0);
    bands_.attach(Edit4, 1, 1);
    bands_.attach(Button2, 2, 1);
    bands_.attach(second_band_, 0, 2);
    // The progress line: what the run does, how far it is, the time left.
    Progress.set_show_text(true);
    Progress.set_ellipsize(Pango::ELLIPSIZE_MIDDLE);
    Progress.set_valign(Gtk::ALIGN_CENTER);
    Progress.set_hexpand(true);
    progress_line_.set_spacing(kGap);
    progress_line_.pack_start(Progress);
    // Shown only once a run has a report to offer.
    ReportLink.set_no_show_all(true);
    ReportLink.signal_activate_link().connect(
        [this](const Glib::ustring& uri) {
            desktop_.open_uri(uri);
            return true;
        },
        false);
    progress_line_.pack_start(ReportLink, Gtk::PACK_SHRINK);
    bands_.attach(progress_line_, 1, 2, 2, 1);
}

void TForm1::FormCreate() {
    maximize();
    // A list that cannot be read is reported, and start-up goes on with an
    // empty one.
    Guarded([&] { control_.LoadServiceList(); });
    // A multi-site run the program left in the middle is offered again.
    Guarded([&] { control_.FindInterruptedRun(); });
    Button5.hide();
    // The browser already fills the window below the bands and follows its
    // size.
    Chromium1.Load(from_utf8(StartPageUri(control_.places().program_dir)));
    // Ready for the domain to be typed.
    Edit1.grab_focus();
}

void TForm1::CreateForm2() {
    Form2_ = std::make_unique<TForm2>(
        [this](const std::u16string& domains, int lanes) { StartMultiSiteRun(domains, lanes); },
        [this] { ContinueMultiSiteRun(); });
    Form2_->set_transient_for(*this);
    Form2_->ShowInterruptedRun(interrupted_run_);
    show_run_activity(control_.single_run_active(), control_.multi_run_active());
}

void TForm1::StartMultiSiteRun(const std::u16string& domains, int lanes) {
    Guarded([&] {
        if (!control_.can_start_multi_run())
            return;
        // Each start runs the domains of that start: the field's lines,
        // whole up to their line break, replace the earlier ones.
        DomainList.SetText(domains);
        lanes_asked_ = static_cast<std::size_t>(std::max(lanes, 1));
        Form2_->hide();
        Timer2Timer();
    });
}

void TForm1::ContinueMultiSiteRun() {
    Guarded([&] {
        if (!control_.can_start_multi_run())
            return;
        Form2_->hide();
        control_.ContinueMultiSiteRun();
    });
}

void TForm1::FormClose() {
    // Stop every source of events before the browser goes, then end at once:
    // whatever run was in progress does not continue.
    Timer1.set_enabled(false);
    loop_.request_termination();
    std::_Exit(0);
}

bool TForm1::on_delete_event(GdkEventAny*) {
    FormClose();
}

bool TForm1::on_key_press_event(GdkEventKey* event) {
    // Ctrl+Q, in any keyboard layout: the key where Q is in the first one.
    if ((event->state & GDK_CONTROL_MASK) && IsKey(event, GDK_KEY_q))
        FormClose();
    if (event->keyval == GDK_KEY_Escape && control_.can_stop()) {
        StopClick();
        return true;
    }
    return Gtk::Window::on_key_press_event(event);
}

void TForm1::Button2Click() {
    Guarded([&] {
        // Only web addresses: the field holds whatever page the browser ended
        // on, or what the user typed.
        frame_fields_.Flush();
        const std::string address = Edit4.get_text();
        if (IsWebAddress(address))
            desktop_.open_uri(address);
    });
}

void TForm1::Button4Click() {
    Guarded([&] {
        if (Form2_)
            Form2_->present();
        control_.LookForInterruptedRun();
    });
}

std::u16string TForm1::domain() {
    return from_utf8(Edit1.get_text().raw());
}

std::u16string TForm1::pause_text() {
    return from_utf8(Edit2.get_text().raw());
}

void TForm1::show_pause(const std::u16string& text) {
    Edit2.set_text(to_utf8(text));
}

void TForm1::show_template(const std::u16string& text) {
    frame_fields_.Show("Edit3", to_utf8(text), [this](const std::string& t) { Edit3.set_text(t); });
}

void TForm1::show_loaded_address(const std::u16string& url) {
    frame_fields_.Show("Edit4", to_utf8(url), [this](const std::string& t) { Edit4.set_text(t); });
}

void TForm1::show_remaining(const std::u16string& text) {
    Label2.set_text(to_utf8(text));
}

bool TForm1::manual_mode() {
    return CheckBox1.get_active();
}

void TForm1::show_mode_controls(bool manual) {
    Edit2.set_visible(!manual);
    Button1.set_visible(!manual);
    Button4.set_visible(!manual);
    Button5.set_visible(manual);
}

LinkListSwitches TForm1::link_list_switches() {
    return {CheckBox2.get_active(), CheckBox3.get_active(), Chebox4.get_active()};
}

void TForm1::show_run_activity(bool single_run, bool multi_run) {
    Button1.set_sensitive(!multi_run);
    Button5.set_sensitive(!multi_run);
    if (Form2_)
        Form2_->AllowStart(!single_run && !multi_run);
}

void TForm1::message_box(const std::u16string& text) {
    ShowMessageBox(to_utf8(text));
}

bool TForm1::question(const std::u16string& text) {
    return AskQuestion(to_utf8(text));
}

void TForm1::show_interrupted_run(const std::u16string& text) {
    interrupted_run_ = to_utf8(text);
    if (Form2_)
        Form2_->ShowInterruptedRun(interrupted_run_);
}

void TForm1::TakePictures(bool on) {
    control_.SetThumbnails(on, AwaitPictures(loop_));
}

void TForm1::offer_report(const std::filesystem::path& page) {
    if (page.empty())
        return ReportLink.hide();
    const std::unique_ptr<gchar, decltype(&g_free)> markup(
        g_markup_printf_escaped("<a href=\"%s\">%s</a>", file_uri(page).c_str(),
                                texts::kOpenReport),
        &g_free);
    ReportLink.set_markup(markup.get());
    ReportLink.show();
}

void TForm1::show_progress(const std::u16string& text, double fraction) {
    // At most five times a second: a fast run changes it with every page,
    // and each change lays out the bands again.
    progress_text_ = to_utf8(text);
    progress_fraction_ = std::clamp(fraction, 0.0, 1.0);
    if (progress_refresh_.connected())
        return;
    progress_refresh_ = Glib::signal_timeout().connect(
        [this] {
            Progress.set_text(progress_text_);
            // A narrow window cuts a long summary short; its tooltip is whole.
            Progress.set_tooltip_text(progress_text_);
            Progress.set_fraction(progress_fraction_);
            return false;
        },
        200);
}

void TForm1::allow_stop(bool allowed) {
    StopButton.set_sensitive(allowed);
}

void TForm1::show_lane_address(std::size_t lane, const std::u16string& address) {
    frame_fields_.Show("lane " + std::to_string(lane), to_utf8(address),
                       [this, lane](const std::string& t) { lane_grid_.ShowAddress(lane, t); });
}

void TForm1::announce_run_end(const std::u16string& text) {
    if (is_active())
        return; // the user sees it
    desktop_.notify(to_utf8(text));
    set_urgency_hint(true);
}

} // namespace quillet
