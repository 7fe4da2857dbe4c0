// A multi-site run's lanes on screen: the browsers side by side in a grid,
// each with the address it shows above it. The main browser is the first;
// the others are made when the run opens its lanes and released when it
// closes them, and the main browser then fills the area again.
#pragma once

#include "runs/ports.h"
#include "webkit/web_view.h"

#include <gtkmm/box.h>
#include <gtkmm/grid.h>
#include <gtkmm/label.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace quillet {

class LaneGrid : public LaneHost {
public:
    // The main browser stands at the end of `area`.
    LaneGrid(Gtk::Box& area, WebView& main_browser) : area_(area), main_browser_(main_browser) {}
    ~LaneGrid() override { Close(); }
    LaneGrid(const LaneGrid&) = delete;
    LaneGrid& operator=(const LaneGrid&) = delete;

    // `count` browsers in place of the main one, the main one first. Throws
    // when a view cannot be made; the area is then as it was.
    std::vector<Browser*> open_lanes(std::size_t count, bool proxied) override;
    void close_lanes() override { Close(); }
    void ShowAddress(std::size_t lane, const std::string& address);

private:
    std::vector<Browser*> Build(std::size_t count, bool proxied);
    void Close();

    struct Cell {
        Gtk::Box box{Gtk::ORIENTATION_VERTICAL};
        Gtk::Label address;
        std::unique_ptr<WebView> view; // none for the main browser
    };
    Gtk::Box& area_;
    WebView& main_browser_;
    std::vector<std::unique_ptr<Cell>> cells_;
    std::unique_ptr<Gtk::Grid> grid_;
};

} // namespace quillet
