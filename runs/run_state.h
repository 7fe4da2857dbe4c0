// The main window's run state, shared by the runs and the Save command.
#pragma once

#include "browser/browser.h"
#include "lists/string_list.h"

#include <cstdint>
#include <string>

namespace quillet {

struct RunState {
    StringList ServiceList;             // the templates in use: good.txt, or bad.txt in manual mode
    StringList SaveList;                // the Save command's templates: good.txt, then bad.txt
    StringList BadList;                 // bad.txt, on its way into SaveList
    StringList DomainList;              // the domains of the multi-site run
    std::int32_t ServiceIndex = 0;      // next template of the single-site run
    std::int32_t MultiServiceIndex = 1; // template of the multi-site run within a domain
    std::u16string CurrentDomain;       // domain the multi-site run visits
    bool PageLoaded = false;            // set by every load end
};

} // namespace quillet
