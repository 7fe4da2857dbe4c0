// The multi-site run: every automatic service for each domain of the
// multi-domain window, then the link lists of every domain.
#include "lists/substitution.h"
#include "runs/pause.h"
#include "runs/run_control.h"
#include "runs/scoped_flag.h"
#include "runs/whole_number.h"

namespace quillet {

namespace {

// "1 домен", "2 домена", "5 доменов", "21 домен", "11 доменов".
std::u16string DomainCount(std::size_t n) {
    const std::size_t last = n % 10;
    const std::size_t last_two = n % 100;
    const char16_t* word = last == 1 && last_two != 11 ? u"домен"
                           : last >= 2 && last <= 4 && (last_two < 12 || last_two > 14)
                               ? u"домена"
                               : u"доменов";
    const std::string digits = std::to_string(n);
    return std::u16string(digits.begin(), digits.end()) + u" " + word;
}

} // namespace

void RunControl::SetDomains(const std::u16string& domain_field) {
    // Each start runs the domains of that start: the field's lines, whole up
    // to their line break, replace the earlier ones.
    state_.DomainList.SetText(domain_field);
}

void RunControl::Timer2Timer() {
    if (!can_start_multi_run())
        return; // one run drives the browser at a time
    const ScopedFlag running(multi_running_, [this] { ShowRunActivity(); });
    auto& s = state_;

    if (!view_.manual_mode()) {
        const std::size_t domains = s.DomainList.Count();
        for (std::size_t d = 0; d < domains && d < s.DomainList.Count(); ++d) {
            s.CurrentDomain = s.DomainList[d];
            const std::size_t services = s.ServiceList.Count();
            if (services == 0)
                continue;
            s.MultiServiceIndex = 0;
            for (std::size_t step = 0; step < services; ++step, ++s.MultiServiceIndex) {
                // The list can change during a pause (a mode switch).
                if (static_cast<std::size_t>(s.MultiServiceIndex) >= s.ServiceList.Count())
                    continue;
                const std::u16string service_template =
                    s.ServiceList[static_cast<std::size_t>(s.MultiServiceIndex)];
                view_.show_template(service_template);
                browser_.Load(BrowserSubstitution(service_template, s.CurrentDomain));
                loop_.dispatch_pending();
                Pause(PauseMilliseconds(view_.pause_text()), loop_);
            }
        }
    }

    s.MultiServiceIndex = 0;
    s.ServiceList.Clear();
    LoadServiceList();
    for (std::size_t d = 0; d < s.DomainList.Count(); ++d)
        WriteLinkLists(s.ServiceList, s.DomainList[d]);
    desktop_.play_sound(places_.work_dir / "Sound.wav");
    Pause(5000, loop_);
    desktop_.stop_sound();
    desktop_.open_uri(result_folder_uri());
    view_.announce_run_end(u"Прогон закончен: " + DomainCount(s.DomainList.Count()));
}

} // namespace quillet
