// The main window: the domain, the pause, the run buttons, the link-list
// switches and the embedded browser.
#pragma once

#include "browser/web_view.h"
#include "lists/code_page.h"
#include "runs/glib_loop.h"
#include "runs/multi_domain_window.h"
#include "runs/ports.h"
#include "runs/run_control.h"

#include <gtkmm/button.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/entry.h>
#include <gtkmm/fixed.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include <memory>

namespace quillet {

// Absolute placement whose minimum size is not its children's: the window
// may be smaller than the controls and the browser, and what does not fit is
// cut off, as on a form.
class FormLayout : public Gtk::Fixed {
protected:
    void get_preferred_width_vfunc(int& minimum, int& natural) const override;
    void get_preferred_height_vfunc(int& minimum, int& natural) const override;
};

class TForm1 : public Gtk::Window, private MainView {
public:
    // Builds the controls (the browser loads its default address) and runs
    // FormCreate.
    TForm1(Desktop& desktop, Places places, const CodePage& code_page, GlibEventLoop& loop);
    ~TForm1() override;

    // The designed client area.
    static constexpr int kDesignWidth = 1478;
    static constexpr int kDesignHeight = 684;
    static constexpr int kBrowserTop = 120;

    // Handlers.
    void FormCreate();
    [[noreturn]] void FormClose();
    void Button1Click() {
        Guarded([&] { control_.Button1Click(); });
    }
    void Button2Click();
    void Button3Click() {
        Guarded([&] { control_.Button3Click(); });
    }
    void Button4Click();
    void Button5Click() {
        Guarded([&] { control_.Button5Click(); });
    }
    void CheckClick() {
        Guarded([&] { control_.CheckClick(); });
    }
    void Chromium1LoadEnd(LoadId id, const std::u16string& url);
    void Chromium1LoadError(LoadId id);

    RunControl& control() { return control_; }
    TForm2& Form2() { return *Form2_; }

    // Creates the multi-domain window, hidden.
    void CreateForm2();

    // Controls, by the names the program's documentation uses.
    Chromium Chromium1;
    Gtk::Entry Edit1, Edit2, Edit3, Edit4;
    Gtk::Button Button1, Button2, Button3, Button4, Button5;
    Gtk::CheckButton CheckBox1, CheckBox2, CheckBox3, Chebox4;
    Gtk::Label Label1, Label2;

private:
    void Guarded(const std::function<void()>& handler);
    void BuildControls();
    void StartMultiSiteRun(const std::u16string& domains);
    bool on_delete_event(GdkEventAny* event) override;

    // MainView
    std::u16string domain() override;
    std::u16string pause_text() override;
    void show_template(const std::u16string& text) override;
    void show_loaded_address(const std::u16string& url) override;
    void show_remaining(const std::u16string& text) override;
    bool manual_mode() override;
    void show_mode_controls(bool manual) override;
    LinkListSwitches link_list_switches() override;
    void show_run_activity(bool single_run, bool multi_run) override;
    void message_box(const std::u16string& text) override;

    Desktop& desktop_;
    GlibEventLoop& loop_;
    GlibTimerScheduler scheduler_;
    RunControl control_;
    std::unique_ptr<TForm2> Form2_;
    FormLayout layout_;
};

} // namespace quillet
