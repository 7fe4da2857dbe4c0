// What a run reads, as it goes, from whoever started it: the window's
// fields, or the command line's options. What a run is asked to do is
// taken once when it starts (MultiSiteOrder); what the user may change
// while it goes on is read here when its moment comes.
#pragma once

#include <string>

namespace quillet {

// Which link lists are written for a domain.
struct LinkListSwitches {
    bool bb_codes = true;
    bool anchors = true;
    bool plain = true;
};

class RunInputs {
public:
    virtual ~RunInputs() = default;
    // The pause between two services, read anew for every service.
    virtual std::u16string pause_text() = 0;
    // A continued run goes on with the pause it had: it is put back where
    // the pause is set.
    virtual void show_pause(const std::u16string& text) = 0;
    // The manual list is in use: a multi-site run started now visits
    // nothing, and between runs the progress line names that list.
    virtual bool manual_mode() = 0;
    // Which link lists to write, read when each list's turn comes.
    virtual LinkListSwitches link_list_switches() = 0;
};

// The single-site run and "Сохранить" read the domain too, anew at every
// step.
class SiteInputs : public RunInputs {
public:
    virtual std::u16string domain() = 0;
};

} // namespace quillet
