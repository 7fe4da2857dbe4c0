// The main window: the domain, the pause, the run buttons, the link-list
// switches and the embedded browser.
#pragma once

#include "app/glib_loop.h"
#include "app/windows/dialogs.h"
#include "app/windows/focus_order.h"
#include "app/windows/frame_fields.h"
#include "app/windows/lane_grid.h"
#include "app/windows/multi_domain_window.h"
#include "engine/run_timer.h"
#include "lists/code_page.h"
#include "lists/string_list.h"
#include "runs/ports.h"
#include "runs/run_control.h"
#include "runs/run_inputs.h"
#include "webkit/web_view.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/entry.h>
#include <gtkmm/grid.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>
#include <gtkmm/progressbar.h>
#include <gtkmm/window.h>

#include <memory>

namespace quillet {

class TForm1 : public Gtk::Window, private SiteInputs, private Dialogs, private RunDisplay {
    // Runs Timer1's ticks on the GLib loop, each as a guarded handler.
    GlibTimerScheduler scheduler_{&quillet::Guarded};

public:
    // Builds the controls (the browser loads its default address) and runs
    // FormCreate. `limits` are the runs' fixed waits.
    TForm1(Desktop& desktop, Places places, const CodePage& code_page, GlibEventLoop& loop,
           RunLimits limits = {});
    ~TForm1() override;

    // The designed client area: the window's size when it is not maximised.
    static constexpr int kDesignWidth = 1478;
    static constexpr int kDesignHeight = 684;

    // Handlers, each forwarded to the command it stands for.
    void FormCreate();
    [[noreturn]] void FormClose();
    void Button1Click() {
        Guarded([&] { control_.StartAutomaticRun(); });
    }
    void Button2Click();
    void Button3Click() {
        Guarded([&] { control_.Save(); });
    }
    void Button4Click();
    void Button5Click() {
        Guarded([&] { control_.NextManualStep(); });
    }
    void CheckClick() {
        Guarded([&] { control_.SwitchMode(); });
    }
    void TimerStart() {
        Guarded([&] { control_.Tick(); });
    }
    void Timer2Timer() {
        Guarded([&] { control_.StartMultiSiteRun({DomainList.lines(), lanes_asked_}); });
    }
    // The browser's load end shows the page's address; a failed load
    // changes no field. A run's lanes hear their browsers themselves.
    void Chromium1LoadEnd(const PageEnd& end) {
        Guarded([&] { control_.ShowLoadedPage(end); });
    }
    void StopClick() {
        Guarded([&] { control_.Stop(); });
    }

    RunControl& control() { return control_; }
    TForm2& Form2() { return *Form2_; }

    // Creates the multi-domain window, hidden.
    void CreateForm2();

    // The run state, beside the window: the list in use, the domains of
    // the multi-site run, the single-site run's next template.
    StringList ServiceList, DomainList;
    std::int32_t ServiceIndex = 0;

    // Controls, by the names the program's documentation uses. The main
    // browser goes through the proxies of proxies.txt where there is one,
    // in any run: it needs a network side of its own.
    WebView Chromium1{WebView::Network::Own};
    // Drives the single-site run; its ticks come to TimerStart.
    RunTimer Timer1;
    Gtk::Entry Edit1, Edit2, Edit3, Edit4;
    Gtk::Button Button1, Button2, Button3, Button4, Button5;
    Gtk::CheckButton CheckBox1, CheckBox2, CheckBox3, Chebox4;
    Gtk::Label Label1, Label2;
    // Beyond the form: stopping a run, and its progress.
    Gtk::Button StopButton;
    Gtk::ProgressBar Progress;
    // After a run, beside its summary: its report page.
    Gtk::Label ReportLink;

    // Whether the runs picture the pages they load (they do unless told).
    void TakePictures(bool on);

private:
    void BuildControls();
    void LayOutBands();
    void StartMultiSiteRun(const std::u16string& domains, int lanes);
    void ContinueMultiSiteRun();
    bool on_delete_event(GdkEventAny* event) override;
    bool on_key_press_event(GdkEventKey* event) override;

    // SiteInputs: the fields a run reads.
    std::u16string domain() override;
    std::u16string pause_text() override;
    void show_pause(const std::u16string& text) override;
    // Dialogs and RunDisplay: the boxes, and the fields a run shows.
    void show_template(const std::u16string& text) override;
    void show_loaded_address(const std::u16string& url) override;
    void show_remaining(const std::u16string& text) override;
    bool manual_mode() override;
    void show_mode_controls(bool manual) override;
    LinkListSwitches link_list_switches() override;
    void show_run_activity(bool single_run, bool multi_run) override;
    void message_box(const std::u16string& text) override;
    bool question(const std::u16string& text) override;
    void show_interrupted_run(const std::u16string& text) override;
    void announce_run_end(const std::u16string& text) override;
    void show_progress(const std::u16string& text, double fraction) override;
    void offer_report(const std::filesystem::path& page) override;
    void allow_stop(bool allowed) override;
    void show_lane_address(std::size_t lane, const std::u16string& address) override;

    Desktop& desktop_;
    GlibEventLoop& loop_;
    std::size_t lanes_asked_ = 1; // by the multi-domain window's start
    // The bands above the browser, which fills the rest of the window.
    Gtk::Box layout_{Gtk::ORIENTATION_VERTICAL};
    // A multi-site run's lanes, in the area the browser fills.
    LaneGrid lane_grid_;
    RunControl control_;
    std::unique_ptr<TForm2> Form2_;
    Gtk::Grid bands_;
    Gtk::Box top_band_, second_band_;
    Gtk::Overlay switch_with_label_; // Chebox4, with Label1 in its area
    std::unique_ptr<FocusOrder> focus_order_;
    // The progress line's latest text, shown by the next refresh.
    std::string progress_text_;
    double progress_fraction_ = 0;
    sigc::connection progress_refresh_;
    Gtk::Box progress_line_;      // the progress line and the report's link
    std::string interrupted_run_; // what Form2 offers to continue
    Connection chromium1_load_end_;
    // The fields a run changes with every visit, once a frame.
    FrameFields frame_fields_{*this};
};

} // namespace quillet
