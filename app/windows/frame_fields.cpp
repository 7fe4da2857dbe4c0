#include "app/windows/frame_fields.h"

#include <gtk/gtk.h>

namespace quillet {

FrameFields::~FrameFields() {
    if (tick_)
        gtk_widget_remove_tick_callback(window_.gobj(), tick_);
}

void FrameFields::Show(const std::string& field, std::string text,
                       std::function<void(const std::string&)> show) {
    waiting_[field] = {std::move(text), std::move(show)};
    if (tick_)
        return;
    tick_ = gtk_widget_add_tick_callback(
        window_.gobj(),
        +[](GtkWidget*, GdkFrameClock*, gpointer self) -> gboolean {
            auto* fields = static_cast<FrameFields*>(self);
            fields->tick_ = 0;
            fields->Flush();
            return G_SOURCE_REMOVE;
        },
        this, nullptr);
}

void FrameFields::Flush() {
    for (auto& [field, shown] : std::exchange(waiting_, {}))
        shown.second(shown.first);
}

} // namespace quillet
