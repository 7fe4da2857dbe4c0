// The program's boxes: the error box every handler's failure ends in, the
// program's own message box, and the last-chance report.
#pragma once

#include <gtkmm/window.h>

#include <exception>
#include <functional>
#include <string>

namespace quillet {

// The window the boxes stand over (centred on it, kept above it), until it
// is forgotten as it goes.
void SetBoxParent(Gtk::Window& parent);
void ForgetBoxParent(Gtk::Window& parent);

// Modal, an error icon, one OK button, the application's title as caption.
void ShowErrorBox(const std::string& text);

// Modal, one OK button, no icon.
void ShowMessageBox(const std::string& text);

// Modal, "Yes" and "No"; true for yes.
bool AskQuestion(const std::string& text);

// "Application Error", for a failure outside every handler.
void ShowLastChanceReport(const std::exception& error);

// Runs a handler; a failure ends it and is shown in the error box. Every
// handler of the program runs through here, so no exception reaches GTK.
void Guarded(const std::function<void()>& handler);

} // namespace quillet
