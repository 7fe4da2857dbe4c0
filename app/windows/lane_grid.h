// A multi-site run's lanes on screen: the browsers side by side in a grid,
// each with the address it shows above it. The main browser is the first;
// the others are made when the run opens its lanes and released when it
// closes them, and the main browser then fills the area again.
#pragma once

#include "runs/run_control.h"
#include "webkit/web_view.h"

#include <gtkmm/box.h>
#include <gtkmm/grid.h>
#include <gtkmm/label.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quillet {

// The way from a lane's view to the run control: its loads, failures and
// notes go there with the lane's number, each inside `guard` (what tells a
// handler's error to the user).
class BrowserRoute {
public:
    using Guard = std::function<void(const std::function<void()>&)>;
    BrowserRoute(std::function<RunControl&()> control, Guard guard)
        : control_(std::move(control)), guard_(std::move(guard)) {}
    void Connect(WebView& view, std::size_t lane) const;

private:
    std::function<RunControl&()> control_;
    Guard guard_;
};

class LaneGrid {
public:
    // The main browser stands at the end of `area`. The further lanes'
    // events take `route`.
    LaneGrid(Gtk::Box& area, WebView& main_browser, BrowserRoute route)
        : area_(area), main_browser_(main_browser), route_(std::move(route)) {}
    ~LaneGrid() { Close(); }
    LaneGrid(const LaneGrid&) = delete;
    LaneGrid& operator=(const LaneGrid&) = delete;

    // `count` browsers in place of the main one, the main one first. Throws
    // when a view cannot be made; the area is then as it was.
    std::vector<Browser*> Open(std::size_t count);
    void Close();
    void ShowAddress(std::size_t lane, const std::u16string& address);

private:
    std::vector<Browser*> Build(std::size_t count);

    struct Cell {
        Gtk::Box box{Gtk::ORIENTATION_VERTICAL};
        Gtk::Label address;
        std::unique_ptr<WebView> view; // none for the main browser
    };
    Gtk::Box& area_;
    WebView& main_browser_;
    BrowserRoute route_;
    std::vector<std::unique_ptr<Cell>> cells_;
    std::unique_ptr<Gtk::Grid> grid_;
};

} // namespace quillet
