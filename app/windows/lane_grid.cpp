#include "app/windows/lane_grid.h"

#include "base/utf.h"

#include <cmath>

namespace quillet {

std::vector<Browser*> LaneGrid::open_lanes(std::size_t count, bool proxied) {
    try {
        return Build(count, proxied);
    } catch (...) {
        Close();
        throw;
    }
}

std::vector<Browser*> LaneGrid::Build(std::size_t count, bool proxied) {
    std::vector<Browser*> browsers;
    grid_ = std::make_unique<Gtk::Grid>();
    grid_->set_row_homogeneous(true);
    grid_->set_column_homogeneous(true);
    grid_->set_row_spacing(2);
    grid_->set_column_spacing(2);
    const auto columns = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(count))));
    Gtk::Widget& main_view = main_browser_.widget();
    area_.remove(main_view); // the view keeps its own reference
    for (std::size_t k = 0; k < count; ++k) {
        auto cell = std::make_unique<Cell>();
        cell->address.set_xalign(0);
        cell->address.set_ellipsize(Pango::ELLIPSIZE_MIDDLE);
        cell->box.pack_start(cell->address, Gtk::PACK_SHRINK);
        Browser* browser = &main_browser_;
        Gtk::Widget* widget = &main_view;
        if (k > 0) {
            cell->view = std::make_unique<WebView>(proxied ? WebView::Network::Own
                                                           : WebView::Network::Shared);
            browser = cell->view.get();
            widget = &cell->view->widget();
        }
        cell->box.pack_start(*widget, Gtk::PACK_EXPAND_WIDGET);
        grid_->attach(cell->box, static_cast<int>(k) % columns, static_cast<int>(k) / columns);
        browsers.push_back(browser);
        cells_.push_back(std::move(cell));
    }
    area_.pack_start(*grid_, Gtk::PACK_EXPAND_WIDGET);
    grid_->show_all();
    return browsers;
}

void LaneGrid::Close() {
    if (!grid_)
        return;
    // Also after a lane view that could not be made: wherever the main view
    // and the grid got to, they come back out.
    Gtk::Widget& main_view = main_browser_.widget();
    if (auto* parent = main_view.get_parent())
        static_cast<Gtk::Container*>(parent)->remove(main_view);
    if (grid_->get_parent() == &area_)
        area_.remove(*grid_);
    cells_.clear();
    grid_.reset();
    area_.pack_start(main_view, Gtk::PACK_EXPAND_WIDGET);
    main_view.show();
}

void LaneGrid::ShowAddress(std::size_t lane, const std::string& address) {
    if (lane < cells_.size())
        cells_[lane]->address.set_text(address);
}

} // namespace quillet
