#include "app/batch_run.h"

#include "app/glib_loop.h"
#include "app/pictures.h"
#include "app/printed_run.h"
#include "app/program.h"
#include "app/windows/lane_grid.h"
#include "base/error.h"
#include "base/utf.h"
#include "engine/pause.h"
#include "lists/code_page.h"
#include "lists/string_list.h"
#include "runs/multi_site_control.h"
#include "runs/ports.h"
#include "runs/shard_merge.h"
#include "texts/command_line_texts.h"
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

// Kept apart from 1, which stands for a run that ended with an error, so that a caller can tell a
// run that never began from one that failed on its way.
constexpr int kNothingVisited = 2;

// No sound, no folder opened, no notification: nobody sits at the machine.
class QuietDesktop : public Desktop {
public:
    void open_uri(const std::string&) override {}
    void play_sound(const std::filesystem::path&) override {}
    void stop_sound() override {}
    void notify(const std::string&) override {}
};

// The domains as the multi-domain window reads its field: UTF-8 text, one a
// line. Throws the reason it cannot be read.
std::vector<std::u16string> ReadDomains(const std::string& file) {
    std::string bytes;
    if (file == "-") {
        bytes.assign(std::istreambuf_iterator<char>(std::cin), {});
    } else {
        std::ifstream in(file, std::ios::binary);
        if (!in)
            throw Error(texts::CannotReadDomains(file));
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    if (bytes.rfind("\xEF\xBB\xBF", 0) == 0)
        bytes.erase(0, 3);
    if (!g_utf8_validate(bytes.data(), static_cast<gssize>(bytes.size()), nullptr))
        throw Error(texts::DomainsNotUtf8(file));
    if (bytes.find_first_not_of(" \t\r\n") == std::string::npos)
        throw Error(texts::NoDomains(file));
    StringList domains;
    domains.SetText(from_utf8(bytes));
    return domains.lines();
}

// The run without a window: what it shows is printed, and its browsers
// stand in a window that is never on screen.
class Batch {
public:
    Batch(const CommandLine& line, const CodePage& code_page)
        : line_(line), inputs_(from_utf8(line.pause)), display_(line, code_page),
          grid_(area_, browser_),
          // The sound's wait is no use here.
          control_(inputs_, {display_, display_, grid_}, browser_, loop_, desktop_, templates_,
                   Places{ProgramDir(), std::filesystem::current_path(),
                          line.shard ? line.shard->Name() : std::string()},
                   code_page, RunLimits{30'000, 0, 2'000}) {
        area_.pack_start(browser_.widget(), Gtk::PACK_EXPAND_WIDGET);
        window_.set_default_size(1024, 768);
        window_.add(area_);
        window_.show_all();
        control_.SetThumbnails(line.thumbnails, AwaitPictures(loop_));
        if (!line.proxies_file.empty())
            control_.SetProxiesFile(line.proxies_file);
    }

    int Run() {
        MultiSiteOrder order{{}, line_.lanes, line_.shard};
        if (const int refused = Prepare(order))
            return refused;
        const guint interrupt = g_unix_signal_add(SIGINT, &Batch::on_signal<SIGINT>, this);
        const guint terminate = g_unix_signal_add(SIGTERM, &Batch::on_signal<SIGTERM>, this);
        display_.set_running(true);
        try {
            if (line_.continue_run)
                control_.Continue();
            else
                control_.Start(order);
        } catch (const std::exception& e) {
            // An error of a run is told, and the exit status says so.
            failed_ = true;
            Complain(e.what());
        }
        display_.set_running(false);
        g_source_remove(interrupt);
        g_source_remove(terminate);
        display_.Conclude(control_.record().Counts(), signal_ != 0);
        return signal_ ? 128 + signal_ : failed_ ? 1 : 0;
    }

private:
    // The service list, and the run to continue or the domains of a new
    // one; kNothingVisited where the run cannot go, else 0.
    int Prepare(MultiSiteOrder& order) {
        // A shard's folder is made in result/, as result/ itself is there.
        std::error_code ec;
        if (line_.shard)
            std::filesystem::create_directory(control_.places().result_dir(), ec);
        try {
            control_.LoadServiceList();
            control_.FindInterruptedRun();
            control_.Proxies(); // a line that does not read: nothing is visited
        } catch (const std::exception& e) {
            Complain(e.what());
            return kNothingVisited;
        }
        const std::string folder =
            "result/" + (line_.shard ? line_.shard->Name() + "/" : std::string());
        const std::string shard = line_.shard ? " " + line_.shard->Option() : std::string();
        const auto& interrupted = control_.interrupted_run();
        if (line_.continue_run) {
            if (!interrupted) {
                Complain(texts::NothingToContinue(folder));
                return kNothingVisited;
            }
            if (interrupted->shard != line_.shard) {
                Complain(texts::OtherShardToContinue(folder, interrupted->shard
                                                                 ? interrupted->shard->Name()
                                                                 : std::string(texts::kNoShard)));
                return kNothingVisited;
            }
            Complain(to_utf8(display_.interrupted())); // what is left, and what is done again
            return 0;
        }
        if (interrupted) {
            Complain(texts::InterruptedRunWaits(folder, shard));
            return kNothingVisited;
        }
        try {
            order.domains = ReadDomains(line_.domains_file);
        } catch (const Error& e) {
            Complain(e.what());
            return kNothingVisited;
        }
        return 0;
    }

    template <int Signal> static gboolean on_signal(gpointer self) {
        auto* batch = static_cast<Batch*>(self);
        // A second signal: at once, whatever is left undone.
        if (batch->signal_)
            std::_Exit(128 + batch->signal_);
        batch->signal_ = Signal;
        Complain(std::string(Signal == SIGINT ? texts::kInterruptedStopping
                                              : texts::kTerminatedStopping));
        batch->control_.Stop();
        return G_SOURCE_CONTINUE;
    }

    const CommandLine& line_;
    bool failed_ = false;
    int signal_ = 0;
    OptionInputs inputs_;
    PrintedDisplay display_;
    GlibEventLoop loop_;
    QuietDesktop desktop_;
    Gtk::OffscreenWindow window_;
    Gtk::Box area_;
    WebView browser_{WebView::Network::Own}; // the first lane: through a proxy too
    LaneGrid grid_;
    StringList templates_; // the list in use
    MultiSiteControl control_;
};

} // namespace

int RunWithoutWindow(const CommandLine& line, int& argc, char**& argv) {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((!x11 || !*x11) && (!wayland || !*wayland)) {
        Complain(texts::NoDisplay());
        return kNothingVisited;
    }
    if (!gtk_init_check(&argc, &argv)) {
        Complain(texts::CannotOpenDisplay(x11 && *x11 ? x11 : wayland));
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
    std::puts(texts::ShardsMerged(line.merge, (ProgramDir() / "result").string()).c_str());
    return 0;
}

} // namespace quillet
