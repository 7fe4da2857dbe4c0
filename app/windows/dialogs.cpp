#include "app/windows/dialogs.h"

#include "app/program.h"
#include "base/error.h"
#include "texts/window_texts.h"

#include <glib.h>
#include <gtkmm/image.h>
#include <gtkmm/messagedialog.h>

#include <cstdio>
#include <cxxabi.h>
#include <memory>
#include <typeinfo>

namespace quillet {

namespace {

// GTK and the accessibility bus take UTF-8 only. The program's own messages
// are; the text of an exception from the C++ library may be in the locale's
// character set.
std::string as_utf8(const std::string& text) {
    if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
        return text;
    std::unique_ptr<gchar, decltype(&g_free)> converted(
        g_locale_to_utf8(text.data(), static_cast<gssize>(text.size()), nullptr, nullptr, nullptr),
        &g_free);
    if (!converted)
        converted.reset(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
    return converted.get();
}

Gtk::Window* box_parent = nullptr;

int run_box(const std::string& caption, const std::string& text, Gtk::MessageType type,
            Gtk::ButtonsType buttons = Gtk::BUTTONS_OK) {
    Gtk::MessageDialog box(as_utf8(text), false, type, buttons, true);
    box.set_title(caption);
    if (box_parent) {
        box.set_transient_for(*box_parent);
        box.set_position(Gtk::WIN_POS_CENTER_ON_PARENT);
    } else {
        box.set_position(Gtk::WIN_POS_CENTER);
    }
    if (type == Gtk::MESSAGE_ERROR) {
        // GTK 3 dialogs carry no picture of their own.
        auto* icon = Gtk::make_managed<Gtk::Image>("dialog-error", Gtk::ICON_SIZE_DIALOG);
        if (auto* row = dynamic_cast<Gtk::Box*>(box.get_message_area()->get_parent())) {
            row->pack_start(*icon, false, false);
            row->reorder_child(*icon, 0);
            icon->show();
        }
    }
    return box.run();
}

std::string kind_of(const std::exception& error) {
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> name(
        abi::__cxa_demangle(typeid(error).name(), nullptr, nullptr, &status), &std::free);
    std::string kind = status == 0 && name ? name.get() : typeid(error).name();
    const auto colons = kind.rfind("::");
    return colons == std::string::npos ? kind : kind.substr(colons + 2);
}

} // namespace

void SetBoxParent(Gtk::Window& parent) {
    box_parent = &parent;
}

void ForgetBoxParent(Gtk::Window& parent) {
    if (box_parent == &parent)
        box_parent = nullptr;
}

void ShowErrorBox(const std::string& text) {
    run_box(ApplicationTitle(), text, Gtk::MESSAGE_ERROR);
}

void ShowMessageBox(const std::string& text) {
    run_box(ApplicationTitle(), text, Gtk::MESSAGE_OTHER);
}

bool AskQuestion(const std::string& text) {
    return run_box(ApplicationTitle(), text, Gtk::MESSAGE_QUESTION, Gtk::BUTTONS_YES_NO) ==
           Gtk::RESPONSE_YES;
}

void ShowLastChanceReport(const std::exception& error) {
    const std::string message = error.what();
    const bool stop = !message.empty() && message.back() == '.';
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(&error));
    const std::string text = "Exception " + kind_of(error) + " in module " + ApplicationTitle() +
                             " at " + address + ".\r\n" + message + (stop ? "" : ".") + "\r\n";
    std::fputs(text.c_str(), stderr);
    run_box(texts::kApplicationError, text, Gtk::MESSAGE_ERROR);
}

void Guarded(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& e) {
        ShowErrorBox(error_box_text(e.what()));
    } catch (...) {
        ShowErrorBox(texts::kUnknownFailure);
    }
}

} // namespace quillet
