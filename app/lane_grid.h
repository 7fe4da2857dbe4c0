// A multi-site run's lanes on screen: the browsers side by side in a grid,
// each with the address it shows above it. The main browser is the first;
// the others are made when the run opens its lanes and released when it
// closes them, and the main browser then fills the area again.
#pragma once

#include "browser/web_view.h"

#include <gtkmm/box.h>
#include <gtkmm/grid.h>
#include <gtkmm/label.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quillet {

class LaneGrid {
public:
    using LoadEnd = std::function<void(std::size_t lane, LoadId, const PageEnd&)>;
    using LoadError = std::function<void(std::size_t lane, LoadId, const std::u16string&, bool)>;
    using PageNote = std::function<void(std::size_t lane, LoadId, const std::u16string&)>;

    // The main browser stands at the end of `area`. The further lanes'
    // events go to `load_end`, `load_error` and `page_note` with their
    // lane's number.
    LaneGrid(Gtk::Box& area, WebView& main_browser, LoadEnd load_end, LoadError load_error,
             PageNote page_note);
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
    LoadEnd load_end_;
    LoadError load_error_;
    PageNote page_note_;
    std::vector<std::unique_ptr<Cell>> cells_;
    std::unique_ptr<Gtk::Grid> grid_;
};

} // namespace quillet
