// Keyboard focus that passes through widgets in a given order wherever they
// sit among the window's containers. (GTK 3's focus chain orders only one
// container's own children, and the main window's order crosses its bands.)
#pragma once

#include <gtkmm/container.h>

#include <vector>

namespace quillet {

class FocusOrder {
public:
    // Takes over Tab and Shift+Tab within `top`; arrow keys stay GTK's.
    FocusOrder(Gtk::Container& top, std::vector<Gtk::Widget*> order);

    const std::vector<Gtk::Widget*>& order() const { return order_; }

private:
    bool move(Gtk::DirectionType direction);

    Gtk::Container& top_;
    std::vector<Gtk::Widget*> order_;
};

} // namespace quillet
