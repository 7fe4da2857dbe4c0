// Quillet: runs a website's domain through a list of web services.
#include "app/desktop.h"
#include "app/dialogs.h"
#include "app/main_window.h"
#include "app/program.h"

#include <gtkmm/application.h>

#include <clocale>
#include <filesystem>

int main(int argc, char** argv) {
    using namespace quillet;
    std::setlocale(LC_ALL, "");
    auto app = Gtk::Application::create(argc, argv, "", Gio::APPLICATION_NON_UNIQUE);
    app->register_application();
    try {
        static const CodePage code_page = CodePage::from_locale();
        static GlibEventLoop loop;
        static GnomeDesktop desktop;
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
