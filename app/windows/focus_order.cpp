#include "app/windows/focus_order.h"

#include <gtkmm/window.h>

namespace quillet {

FocusOrder::FocusOrder(Gtk::Container& top, std::vector<Gtk::Widget*> order)
    : top_(top), order_(std::move(order)) {
    top.signal_focus().connect([this](Gtk::DirectionType d) { return move(d); }, false);
}

bool FocusOrder::move(Gtk::DirectionType direction) {
    if (direction != Gtk::DIR_TAB_FORWARD && direction != Gtk::DIR_TAB_BACKWARD)
        return false;
    const int n = static_cast<int>(order_.size());
    const bool forward = direction == Gtk::DIR_TAB_FORWARD;
    auto* window = dynamic_cast<Gtk::Window*>(order_.front()->get_toplevel());
    const Gtk::Widget* focus = window ? window->get_focus() : nullptr;
    int current = -1;
    for (int i = 0; i < n && focus; ++i)
        if (focus == order_[i] || focus->is_ancestor(*order_[i]))
            current = i;
    // As a container does: the widget that holds the focus may move it on
    // inside itself first; then the next one in the order that takes it.
    if (current >= 0 && order_[current]->child_focus(direction))
        return true;
    for (int step = 1; step <= n; ++step) {
        const int i =
            current < 0 ? (forward ? step - 1 : n - step) : current + (forward ? step : -step);
        if (i < 0 || i >= n)
            break;
        if (order_[i]->get_mapped() && order_[i]->child_focus(direction))
            return true;
    }
    // Off the end: the window starts again from the other end. The
    // container's own handler, which would follow its children instead, does
    // not run.
    g_signal_stop_emission_by_name(top_.gobj(), "focus");
    return false;
}

} // namespace quillet
