// The program's side of the browser benchmarks: its main window, built as
// the program builds it, with its own limits, running one run. The harness
// starts it as a process of its own and measures only its process tree.
//
//   program_side single PAUSE GOOD_FILE [CERTIFICATE]
//   program_side multi PAUSE LANES GOOD_FILE DOMAINS_FILE [CERTIFICATE]
//
// Prints "ready" once the start page has loaded, starts the run on "go"
// from standard input (the automatic single-site run, or a multi-site run),
// prints "done N T" with the number of visits that loaded and of services
// whose last try timed out when it has ended, and waits for the end of its
// input. CERTIFICATE is trusted for every host of the templates. The page
// wait is the program's, or QUILLET_BENCH_PAGE_WAIT milliseconds.
#include "support/gui_support.h"
#include "webkit/drawn_frame.h"
#include "webkit/web_context.h"

#include <gtkmm/main.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <set>
#include <sstream>

namespace {

using namespace quillet;

std::string read_file(const char* file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw std::runtime_error(std::string("cannot read ") + file);
    return {std::istreambuf_iterator<char>(in), {}};
}

// In the shared context of the lanes and in `main_view`'s own.
void trust(const char* certificate_file, const std::string& templates, WebKitWebView* main_view) {
    GError* error = nullptr;
    GTlsCertificate* certificate = g_tls_certificate_new_from_file(certificate_file, &error);
    if (!certificate)
        throw std::runtime_error(error->message);
    std::set<std::string> hosts;
    std::istringstream lines(templates);
    for (std::string line; std::getline(lines, line);)
        if (GUri* uri = g_uri_parse(line.c_str(), G_URI_FLAGS_NONE, nullptr)) {
            hosts.insert(g_uri_get_host(uri));
            g_uri_unref(uri);
        }
    for (WebKitWebContext* context : {SharedWebContext(), webkit_web_view_get_context(main_view)})
        for (const auto& host : hosts)
            webkit_web_context_allow_tls_certificate_for_host(context, certificate, host.c_str());
    g_object_unref(certificate);
}

// The run's end, as the program shows it: the single-site run's finishing
// message (answered at once), or the multi-site run's result folder being
// opened. Told by the events themselves, so that nothing here wakes the
// process while the run waits.
class RunEnd {
public:
    RunEnd() {
        hook_ = g_signal_add_emission_hook(g_signal_lookup("map", GTK_TYPE_WIDGET), 0,
                                           &RunEnd::mapped, this, nullptr);
    }
    ~RunEnd() { g_signal_remove_emission_hook(g_signal_lookup("map", GTK_TYPE_WIDGET), hook_); }
    RunEnd(const RunEnd&) = delete;
    RunEnd& operator=(const RunEnd&) = delete;

    bool ended = false;

private:
    static gboolean mapped(GSignalInvocationHint*, guint, const GValue* values, gpointer self) {
        GObject* widget = G_OBJECT(g_value_get_object(&values[0]));
        if (!GTK_IS_MESSAGE_DIALOG(widget))
            return TRUE;
        static_cast<RunEnd*>(self)->ended = true;
        g_idle_add(
            +[](gpointer dialog) -> gboolean {
                gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
                g_object_unref(dialog);
                return G_SOURCE_REMOVE;
            },
            g_object_ref(widget));
        return TRUE;
    }
    gulong hook_ = 0;
};

class EndDesktop : public Desktop {
public:
    explicit EndDesktop(RunEnd& end) : end_(end) {}
    void open_uri(const std::string&) override { end_.ended = true; }
    void play_sound(const std::filesystem::path&) override {}
    void stop_sound() override {}
    void notify(const std::string&) override {}

private:
    RunEnd& end_;
};

// Visits that ended as "loaded", and services whose last try timed out,
// from every visits report.
std::pair<std::size_t, std::size_t> loaded_and_timed_out(const std::filesystem::path& result) {
    std::size_t rows = 0, timed_out = 0;
    for (const auto& entry : std::filesystem::directory_iterator(result)) {
        if (entry.path().filename().string().rfind("visits-", 0) != 0)
            continue;
        const std::string report = quillet::testing::read_bytes(entry.path());
        for (std::size_t at = 0; (at = report.find(",loaded,", at)) != std::string::npos; ++at)
            ++rows;
        std::map<std::string, bool> last_timed_out; // by template, the rows in run order
        std::istringstream lines(report);
        std::string line;
        std::getline(lines, line); // the header
        while (std::getline(lines, line))
            last_timed_out[line.substr(0, line.find(','))] =
                line.find(",timeout,") != std::string::npos;
        for (const auto& [service, timeout] : last_timed_out)
            timed_out += timeout;
    }
    return {rows, timed_out};
}

int run(int argc, char** argv) {
    const bool multi = argc >= 6 && std::strcmp(argv[1], "multi") == 0;
    const bool single = argc >= 4 && std::strcmp(argv[1], "single") == 0;
    if (!multi && !single)
        throw std::runtime_error("usage: program_side single|multi ...");
    const std::string pause = argv[2];
    const std::string good = read_file(argv[multi ? 4 : 3]);
    const int certificate_at = multi ? 6 : 4;

    quillet::testing::TempDir dir;
    dir.write("good.txt", good);
    dir.write("bad.txt", "");
    RunEnd end;
    EndDesktop desktop(end);
    CodePage code_page("UTF-8");
    GlibEventLoop loop;
    RunLimits limits;
    if (const char* wait = std::getenv("QUILLET_BENCH_PAGE_WAIT"))
        limits.page_wait = std::atoi(wait);
    auto form = quillet::testing::OpenMainWindow(dir, desktop, code_page, loop, limits);
    if (argc > certificate_at)
        trust(argv[certificate_at], good, WEBKIT_WEB_VIEW(form->Chromium1.widget().gobj()));
    // The window pictures every page for its reports; the benchmark weighs that.
    if (const char* pictures = std::getenv("QUILLET_BENCH_THUMBNAILS"))
        form->TakePictures(std::strcmp(pictures, "off") != 0);
    // And tells every page's look; without it, neither the looks nor the
    // frames they are read from are taken, to weigh what they cost.
    if (const char* looks = std::getenv("QUILLET_BENCH_LOOKS"))
        TakeFrames(std::strcmp(looks, "off") != 0);
    // And holds each next page until the one before is drawn.
    if (const char* hold = std::getenv("QUILLET_BENCH_HOLD"))
        HoldNextPages(std::strcmp(hold, "off") != 0);
    std::printf("ready\n");
    std::fflush(stdout);
    std::string word;
    if (!std::getline(std::cin, word) || word != "go")
        return 1;

    form->Edit2.set_text(pause);
    if (multi) {
        form->Button4.clicked();
        form->Form2().Memo1.get_buffer()->set_text(read_file(argv[5]));
        form->Form2().Lanes.set_value(std::atoi(argv[3]));
        // As a click does, the button takes the focus from the fields.
        form->Form2().Button1.grab_focus();
        form->Form2().Button1.clicked(); // the whole run
    } else {
        form->Edit1.set_text("example.org");
        form->Button1.grab_focus(); // a field with the focus would blink its cursor
        form->Button1.clicked();
    }
    while (!end.ended)
        g_main_context_iteration(nullptr, TRUE);
    // The finishing message's answer, and what the run does after it.
    quillet::testing::Spin(500);
    const auto [loaded, timed_out] = loaded_and_timed_out(dir.path() / "prog" / "result");
    std::printf("done %zu %zu\n", loaded, timed_out);
    std::fflush(stdout);
    while (std::getline(std::cin, word)) {
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    Gtk::Main kit(argc, argv);
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "program_side: %s\n", e.what());
        return 1;
    }
}
