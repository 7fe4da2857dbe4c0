#include "app/batch_run.h"

#include "app/glib_loop.h"
#include "app/program.h"
#include "app/windows/lane_grid.h"
#include "base/error.h"
#include "base/utf.h"
#include "engine/pause.h"
#include "lists/code_page.h"
#include "reports/visit_lines.h"
#include "runs/ports.h"
#include "runs/run_control.h"
#include "runs/shard_merge.h"
#include "webkit/thumbnail_writer.h"
#include "webkit/web_view.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <gtkmm/box.h>
#include <gtkmm/main.h>
#include <gtkmm/offscreenwindow.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>

namespace quillet {

namespace {

constexpr int kNothingVisited = 2;

void Complain(const std::string& text) {
    std::fprintf(stderr, "quillet: %s\n", text.c_str());
}

// No sound, no folder opened, no notification: nobody sits at the machine.
class QuietDesktop : public Desktop {
public:
    void open_uri(const std::string&) override {}
    void play_sound(const std::filesystem::path&) override {}
    void stop_sound() override {}
    void notify(const std::string&) override {}
};

std::string ClockTime() {
    GDateTime* now = g_date_time_new_now_local();
    gchar* text = g_date_time_format(now, "%Y-%m-%dT%H:%M:%S");
    std::string out = text;
    g_free(text);
    g_date_time_unref(now);
    return out;
}

// The domains as the multi-domain window reads its field: UTF-8 text, one a
// line. Throws the reason it cannot be read.
std::u16string ReadDomains(const std::string& file) {
    std::string bytes;
    if (file == "-") {
        bytes.assign(std::istreambuf_iterator<char>(std::cin), {});
    } else {
        std::ifstream in(file, std::ios::binary);
        if (!in)
            throw Error("cannot read the domain list " + file);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    if (bytes.rfind("\xEF\xBB\xBF", 0) == 0)
        bytes.erase(0, 3);
    if (!g_utf8_validate(bytes.data(), static_cast<gssize>(bytes.size()), nullptr))
        throw Error("the domain list " + file + " is not UTF-8 text");
    if (bytes.find_first_not_of(" \t\r\n") == std::string::npos)
        throw Error("the domain list " + file + " has no domain");
    return from_utf8(bytes);
}

// The program without its window: what the runs show is printed, and the
// browsers stand in a window that is never on screen.
class Batch : private RunFields, private Dialogs, private RunDisplay, private LaneHost {
public:
    Batch(const CommandLine& line, const CodePage& code_page)
        : line_(line), code_page_(code_page), pause_(from_utf8(line.pause)),
          terminal_(!line.json && ::isatty(STDOUT_FILENO)),
          route_([this]() -> RunControl& { return *control_; },
                 [this](const std::function<void()>& handler) { Guarded(handler); }),
          grid_(area_, browser_, route_) {
        area_.pack_start(browser_.widget(), Gtk::PACK_EXPAND_WIDGET);
        window_.set_default_size(1024, 768);
        window_.add(area_);
        window_.show_all();
        route_.Connect(browser_, 0);
        // The sound's wait is no use here.
        control_ = std::make_unique<RunControl>(
            RunViews(*this, *this, *this, *this), browser_, loop_, desktop_,
            Places{ProgramDir(), std::filesystem::current_path(),
                   line.shard ? line.shard->Name() : std::string()},
            code_page, RunLimits{30'000, 0, 2'000});
        control_->SetThumbnails(line.thumbnails, [this](const std::filesystem::path& folder) {
            PauseUntil(ThumbnailWriter::kWait, loop_,
                       [&] { return !ThumbnailWriter::Shared().Owes(folder); });
        });
    }

    int Run() {
        // A shard's folder is made in result/, as result/ itself is there.
        std::error_code ec;
        if (line_.shard)
            std::filesystem::create_directory(control_->places().result_dir(), ec);
        try {
            control_->LoadServiceList();
            control_->FindInterruptedRun();
        } catch (const std::exception& e) {
            Complain(e.what());
            return kNothingVisited;
        }
        const std::string folder =
            "result/" + (line_.shard ? line_.shard->Name() + "/" : std::string());
        const std::string shard = line_.shard ? " " + line_.shard->Option() : std::string();
        std::u16string domains;
        if (line_.continue_run) {
            if (!control_->has_interrupted_run()) {
                Complain("there is no interrupted run to continue in " + folder);
                return kNothingVisited;
            }
            if (control_->interrupted_run()->shard != line_.shard) {
                Complain("the interrupted run in " + folder + " is " +
                         (control_->interrupted_run()->shard
                              ? control_->interrupted_run()->shard->Name()
                              : std::string("no shard")) +
                         ", not the one asked for");
                return kNothingVisited;
            }
            Complain(to_utf8(interrupted_)); // what is left, and what is done again
        } else {
            if (control_->has_interrupted_run()) {
                Complain("an interrupted run waits in " + folder +
                         "run-journal.sqlite: --continue" + shard +
                         " goes on with it; remove that file to start afresh");
                return kNothingVisited;
            }
            try {
                domains = ReadDomains(line_.domains_file);
            } catch (const Error& e) {
                Complain(e.what());
                return kNothingVisited;
            }
        }
        const guint interrupt = g_unix_signal_add(SIGINT, &Batch::on_signal<SIGINT>, this);
        const guint terminate = g_unix_signal_add(SIGTERM, &Batch::on_signal<SIGTERM>, this);
        running_ = true;
        Guarded([&] {
            if (line_.continue_run) {
                control_->ContinueMultiSiteRun();
            } else {
                control_->SetDomains(domains);
                control_->SetLanes(line_.lanes);
                control_->SetShard(line_.shard);
                control_->StartMultiSiteRun();
            }
        });
        running_ = false;
        g_source_remove(interrupt);
        g_source_remove(terminate);
        if (terminal_ && progress_shown_)
            std::fputs("\n", stdout);
        if (line_.json)
            Print(SummaryJson(summary_, control_->multi_run_record().Counts(), signal_ != 0));
        else if (!summary_.empty())
            std::fprintf(stderr, "%s\n", code_page_.encode(summary_).c_str());
        std::fflush(stdout);
        return signal_ ? 128 + signal_ : failed_ ? 1 : 0;
    }

private:
    template <int Signal> static gboolean on_signal(gpointer self) {
        auto* batch = static_cast<Batch*>(self);
        // A second signal: at once, whatever is left undone.
        if (batch->signal_)
            std::_Exit(128 + batch->signal_);
        batch->signal_ = Signal;
        Complain(Signal == SIGINT ? "interrupted: stopping, the lists are being written"
                                  : "terminated: stopping, the lists are being written");
        batch->control_->Stop();
        return G_SOURCE_CONTINUE;
    }

    // An error of a run is told, and the exit status says so.
    void Guarded(const std::function<void()>& handler) {
        try {
            handler();
        } catch (const std::exception& e) {
            failed_ = true;
            Complain(e.what());
        }
    }

    void Print(const std::string& line) {
        std::fputs((line + '\n').c_str(), stdout);
        std::fflush(stdout);
    }

    // RunFields: the command line's pause; no domain field, no manual list,
    // every link list.
    std::u16string domain() override { return {}; }
    std::u16string pause_text() override { return pause_; }
    void show_pause(const std::u16string& text) override { pause_ = text; }
    bool manual_mode() override { return false; }
    LinkListSwitches link_list_switches() override { return {}; }
    // Dialogs: told, and no question is answered yes.
    void message_box(const std::u16string& text) override { Complain(to_utf8(text)); }
    bool question(const std::u16string&) override { return false; }
    // LaneHost
    std::vector<Browser*> open_lanes(std::size_t count) override { return grid_.Open(count); }
    void close_lanes() override { grid_.Close(); }
    void show_interrupted_run(const std::u16string& text) override { interrupted_ = text; }
    // RunDisplay: the progress line on a terminal, and the visits.
    void show_progress(const std::u16string& text, double fraction) override {
        if (!running_)
            return;
        if (fraction >= 1.0)
            summary_ = text;
        if (!terminal_)
            return;
        // One line that keeps itself up to date.
        std::fputs(("\r" + code_page_.encode(text) + "\x1b[K").c_str(), stdout);
        std::fflush(stdout);
        progress_shown_ = true;
    }
    void visit_ended(const Visit& visit, const std::u16string& domain) override {
        if (line_.json)
            Print(VisitJson(visit, ClockTime(), domain));
        else if (!terminal_)
            Print(code_page_.encode(from_utf8(VisitText(visit, ClockTime(), domain))));
    }

    const CommandLine& line_;
    const CodePage& code_page_;
    std::u16string pause_;
    const bool terminal_;
    bool running_ = false;
    bool progress_shown_ = false;
    bool failed_ = false;
    int signal_ = 0;
    std::u16string summary_;
    std::u16string interrupted_; // the interrupted run, as the window would say it
    GlibEventLoop loop_;
    QuietDesktop desktop_;
    Gtk::OffscreenWindow window_;
    Gtk::Box area_;
    WebView browser_;
    BrowserRoute route_;
    LaneGrid grid_;
    std::unique_ptr<RunControl> control_;
};

} // namespace

int RunWithoutWindow(const CommandLine& line, int& argc, char**& argv) {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((!x11 || !*x11) && (!wayland || !*wayland)) {
        Complain("the browsers need a display, and there is none; on a machine without one, "
                 "run it as: xvfb-run -a quillet --domains FILE");
        return kNothingVisited;
    }
    if (!gtk_init_check(&argc, &argv)) {
        Complain(std::string("cannot open the display ") + (x11 && *x11 ? x11 : wayland) +
                 "; on a machine without one, run it as: xvfb-run -a quillet --domains FILE");
        return kNothingVisited;
    }
    Gtk::Main::init_gtkmm_internals();
    try {
        static const CodePage code_page = CodePage::from_locale();
        Batch batch(line, code_page);
        return batch.Run();
    } catch (const std::exception& e) {
        Complain(e.what());
        return kNothingVisited;
    }
}

int MergeWithoutWindow(const CommandLine& line) {
    try {
        static const CodePage code_page = CodePage::from_locale();
        MergeShards(line.merge, ProgramDir() / "result",
                    std::filesystem::current_path() / "good.txt", code_page,
                    g_get_real_time() / G_USEC_PER_SEC);
    } catch (const MergeRefused& refused) {
        Complain(refused.what());
        return kNothingVisited;
    } catch (const std::exception& e) {
        Complain(e.what());
        return 1;
    }
    std::printf("%zu shards merged into %s\n", line.merge, (ProgramDir() / "result").c_str());
    return 0;
}

} // namespace quillet
