// The multi-domain window: domains, one per line, and the button that runs
// them all.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/spinbutton.h>
#include <gtkmm/textview.h>
#include <gtkmm/window.h>

#include <functional>
#include <string>

namespace quillet {

class TForm2 : public Gtk::Window {
public:
    // `start` gets the domain field's text when "Запуск" is pressed; it
    // hides this window and runs the domains.
    // With it goes the number of lanes ("Параллельно", 1 to 8).
    // `continue_run` goes on with an interrupted run.
    TForm2(std::function<void(const std::u16string&, int)> start,
           std::function<void()> continue_run);

    // An interrupted run waits to be continued: what it is, or "" for none.
    void ShowInterruptedRun(const std::string& text);

    // "Запуск" is only offered while no other run drives the browser.
    void AllowStart(bool allowed) {
        Button1.set_sensitive(allowed);
        ContinueButton.set_sensitive(allowed);
    }

    void Button1Click();
    void Button2Click();

    Gtk::Label Label1;
    Gtk::TextView Memo1;
    Gtk::Button Button1;
    Gtk::Button Button2;
    Gtk::Label LanesLabel;
    Gtk::SpinButton Lanes;
    // An interrupted run: what it is, and "Продолжить".
    Gtk::Label InterruptedLabel;
    Gtk::Button ContinueButton;

private:
    // The instruction, the field and the buttons below it.
    void LayOut();
    bool on_delete_event(GdkEventAny* event) override;
    bool on_key_press_event(GdkEventKey* event) override;

    std::function<void(const std::u16string&, int)> start_;
    std::function<void()> continue_;
    Gtk::Box layout_{Gtk::ORIENTATION_VERTICAL};
    Gtk::Box buttons_;
    Gtk::Box interrupted_;
    Gtk::ScrolledWindow memo_scroll_;
};

} // namespace quillet
