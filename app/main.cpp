// Quillet: runs a website's domain through a list of web services.
#include "app/batch_run.h"
#include "app/command_line.h"
#include "app/desktop.h"
#include "app/printed_run.h"
#include "app/program.h"
#include "app/windows/dialogs.h"
#include "app/windows/main_window.h"

#include "texts/command_line_texts.h"

#include <gtk/gtk.h>
#include <gtkmm/application.h>

#include <clocale>
#include <cstdio>
#include <filesystem>

int main(int argc, char** argv) {
    using namespace quillet;
    std::setlocale(LC_ALL, "");
    // GTK's own options (--display and the like) first; the rest is ours.
    gtk_parse_args(&argc, &argv);
    const CommandLine line = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    switch (line.action) {
    case CommandLine::Action::Help:
        std::fputs(texts::kHelpText, stdout);
        return 0;
    case CommandLine::Action::Version:
        std::fputs(texts::kVersionText, stdout);
        return 0;
    case CommandLine::Action::UsageError:
        Complain(texts::UsageError(line.error));
        return 2;
    case CommandLine::Action::RunWithoutWindow:
        return RunWithoutWindow(line, argc, argv);
    case CommandLine::Action::Merge:
        return MergeWithoutWindow(line);
    case CommandLine::Action::Run:
        break;
    }
    if (!line.ignored.empty()) {
        std::string words;
        for (const auto& w : line.ignored)
            words += " " + w;
        Complain(texts::IgnoringWords(words));
    }

    // Every start is a program of its own, as with no id at all; the id names
    // it to the desktop (its menu entry, icon and notifications).
    auto app = Gtk::Application::create(kApplicationId, Gio::APPLICATION_NON_UNIQUE);
    app->register_application();
    try {
        static const CodePage code_page = CodePage::from_locale();
        static GlibEventLoop loop;
        static GnomeDesktop desktop(app);
        SetProgramIcon(ProgramDir());
        // Never destroyed: closing the main window ends the process at once.
        auto* Form1 = new TForm1(desktop, Places{ProgramDir(), std::filesystem::current_path()},
                                 code_page, loop);
        Form1->CreateForm2();
        return app->run(*Form1);
    } catch (const std::exception& e) {
        ShowLastChanceReport(e);
        return 1;
    }
}
