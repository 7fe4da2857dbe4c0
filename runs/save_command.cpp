// "Сохранить": the link lists of both service lists for the domain field.
#include "runs/run_control.h"

namespace quillet {

void RunControl::Button3Click() {
    auto& s = state_;
    LoadList(s.SaveList, "good.txt");
    LoadList(s.BadList, "bad.txt");
    s.SaveList.AddStrings(s.BadList);
    WriteLinkLists(s.SaveList, view_.domain());
    desktop_.open_uri(result_folder_uri());
}

} // namespace quillet
