// The commands of multi-site runs, as the window and the command line both
// give them: the list in use, an interrupted run found and continued, a
// run started and stopped.
#pragma once

#include "browser/browser.h"
#include "lists/code_page.h"
#include "lists/string_list.h"
#include "runs/multi_site_run.h"
#include "runs/ports.h"
#include "runs/run_context.h"
#include "runs/run_inputs.h"
#include "store/run_journal.h"
#include "store/service_record.h"

#include <filesystem>
#include <functional>
#include <optional>

namespace quillet {

class MultiSiteControl {
public:
    // `templates` is the list in use, which the runs read and the result
    // phase loads again.
    MultiSiteControl(RunInputs& inputs, RunViews views, Browser& browser, EventLoop& loop,
                     Desktop& desktop, StringList& templates, Places places,
                     const CodePage& code_page, RunLimits limits = {});
    MultiSiteControl(const MultiSiteControl&) = delete;
    MultiSiteControl& operator=(const MultiSiteControl&) = delete;

    RunContext& context() { return ctx_; }
    const Places& places() const { return ctx_.places; }

    // Start-up: good.txt into the list in use, and the services' history.
    void LoadServiceList();
    // Start-up: a multi-site run the program was closed or killed in the
    // middle of, offered for continuing. A damaged journal is put aside,
    // and told; one that cannot be read now (a full disk) is told, and
    // stays.
    void FindInterruptedRun();
    // The same, where none is offered and no run is on: one that could not
    // be read when it was left is looked for again.
    void LookForInterruptedRun();

    // Pages are pictured for the reports; `written` returns once the
    // pictures asked for a folder are on disk, or given up.
    void SetThumbnails(bool on, std::function<void(const std::filesystem::path&)> written) {
        ctx_.thumbnails = on;
        ctx_.await_thumbnails = std::move(written);
    }

    // The proxies' list is `file` instead of proxies.txt.
    void SetProxiesFile(std::filesystem::path file) { ctx_.proxies_file = std::move(file); }
    // The proxies a run started now would go through (see RunContext).
    std::vector<Proxy> Proxies() const { return ctx_.Proxies(); }

    // A new run; it asks first before it puts an interrupted one aside.
    void Start(const MultiSiteOrder& order);
    // "Продолжить": the interrupted run, from where it was.
    void Continue();
    // "Стоп": the visits end at once, the page being loaded included.
    void Stop() { run_.Stop(); }

    bool running() const { return run_.running(); }
    bool visiting() const { return run_.visiting(); }
    bool has_interrupted_run() const { return interrupted_.has_value(); }
    const std::optional<SavedRun>& interrupted_run() const { return interrupted_; }
    const RunRecord& record() const { return run_.record(); }

    // What a run in progress has done, or between runs the list in use.
    void ShowProgress();

private:
    void SetInterrupted(std::optional<SavedRun> run);
    void OfferUnfinishedRun();

    ServiceRecord services_;
    std::optional<SavedRun> interrupted_;
    RunContext ctx_;
    MultiSiteRun run_;
};

} // namespace quillet
