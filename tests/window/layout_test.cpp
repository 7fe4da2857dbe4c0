// The main window's layout at the sizes and scales users have: every control
// whole and apart from the others, the browser filling the rest; the focus
// order and the fonts of the form.
#include "support/fake_desktop.h"
#include "support/gui_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <gtkmm/settings.h>

#include <cmath>

namespace quillet {
namespace {

using testing::SpinUntil;

class Layout : public ::testing::Test {
protected:
    Layout() {
        dir.write("good.txt", "");
        dir.write("bad.txt", "");
        form = testing::OpenMainWindow(dir, desktop, code_page, loop);
    }
    ~Layout() override { Gtk::Settings::get_default()->property_gtk_xft_dpi() = default_dpi_; }

    // The window at `width` x `height`, laid out.
    void size_window(int width, int height) {
        form->unmaximize();
        form->resize(width, height);
        ASSERT_TRUE(SpinUntil([&] {
            return form->get_allocated_width() == width && form->get_allocated_height() == height;
        }));
        testing::Spin(200);
    }

    Gdk::Rectangle place(Gtk::Widget& w) {
        int x = 0;
        int y = 0;
        w.translate_coordinates(*form, 0, 0, x, y);
        return Gdk::Rectangle(x, y, w.get_allocated_width(), w.get_allocated_height());
    }

    std::vector<std::pair<const char*, Gtk::Widget*>> controls() {
        TForm1& f = *form;
        return {{"Edit1", &f.Edit1},     {"Edit2", &f.Edit2},         {"Button1", &f.Button1},
                {"Button4", &f.Button4}, {"Button5", &f.Button5},     {"CheckBox1", &f.CheckBox1},
                {"Edit3", &f.Edit3},     {"Label2", &f.Label2},       {"Edit4", &f.Edit4},
                {"Button2", &f.Button2}, {"CheckBox2", &f.CheckBox2}, {"CheckBox3", &f.CheckBox3},
                {"Chebox4", &f.Chebox4}, {"Button3", &f.Button3}};
    }

    // Every shown control inside the window, at least its minimum size, none
    // over another; the browser from edge to edge below all of them.
    void expect_laid_out(int width, int height) {
        int bands_bottom = 0;
        std::vector<std::pair<const char*, Gdk::Rectangle>> shown;
        for (const auto& [name, w] : controls()) {
            if (!w->get_visible())
                continue;
            SCOPED_TRACE(name);
            const auto r = place(*w);
            int minimum = 0;
            int natural = 0;
            w->get_preferred_width(minimum, natural);
            EXPECT_GE(r.get_width(), minimum);
            EXPECT_GE(r.get_x(), 0);
            EXPECT_GE(r.get_y(), 0);
            EXPECT_LE(r.get_x() + r.get_width(), width);
            EXPECT_LE(r.get_y() + r.get_height(), height);
            for (const auto& [other_name, other] : shown)
                EXPECT_FALSE(Gdk::Rectangle(r).intersects(other)) << "over " << other_name;
            shown.emplace_back(name, r);
            bands_bottom = std::max(bands_bottom, r.get_y() + r.get_height());
        }
        // A label's text must fit its place: nothing of "Осталось сайтов" cut.
        form->Label2.set_text("Осталось сайтов 1234");
        testing::Spin(100);
        int label_min = 0;
        int label_nat = 0;
        form->Label2.get_preferred_width(label_min, label_nat);
        EXPECT_GE(form->Label2.get_allocated_width(), label_nat);
        EXPECT_LE(place(form->Label2).get_x() + form->Label2.get_allocated_width(), width);
        form->Label2.set_text("");

        const auto browser = place(form->Chromium1.widget());
        EXPECT_EQ(browser.get_x(), 0);
        EXPECT_EQ(browser.get_width(), width);
        EXPECT_EQ(browser.get_y() + browser.get_height(), height);
        EXPECT_GE(browser.get_y(), bands_bottom);
        EXPECT_LT(browser.get_y(), bands_bottom + 20);
    }

    testing::TempDir dir;
    testing::FakeDesktop desktop;
    CodePage code_page{"UTF-8"};
    GlibEventLoop loop;
    std::unique_ptr<TForm1> form;
    int default_dpi_ = Gtk::Settings::get_default()->property_gtk_xft_dpi();
};

TEST_F(Layout, EveryControlFitsAndTheBrowserFillsTheRest) {
    // The test command runs this test a second time with GDK_SCALE=2, where
    // 1920x1080 is a 3840x2160 screen.
    const bool doubled = form->get_scale_factor() == 2;
    for (const auto& [width, height] : {std::pair{1024, 600}, std::pair{1366, 768},
                                        std::pair{1920, 1080}, std::pair{3840, 2160}}) {
        if (doubled && width > 1920)
            continue;
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        size_window(width, height);
        expect_laid_out(width, height);
    }
    // Manual mode shows "Следующий" where the automatic controls were.
    form->CheckBox1.set_active(true);
    size_window(1024, 600);
    expect_laid_out(1024, 600);
}

TEST_F(Layout, ATextScaleOfOneAndAHalfStillFits) {
    Gtk::Settings::get_default()->property_gtk_xft_dpi() = 96 * 1024 * 3 / 2;
    for (const auto& [width, height] : {std::pair{1366, 768}, std::pair{1920, 1080}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        size_window(width, height);
        expect_laid_out(width, height);
    }
}

TEST_F(Layout, TheBrowserFollowsEveryResize) {
    size_window(1600, 900);
    const int top = place(form->Chromium1.widget()).get_y();
    size_window(1100, 650);
    EXPECT_EQ(place(form->Chromium1.widget()).get_y(), top);
    EXPECT_EQ(form->Chromium1.widget().get_allocated_width(), 1100);
    EXPECT_EQ(form->Chromium1.widget().get_allocated_height(), 650 - top);
}

TEST_F(Layout, TabPassesThroughTheControlsInTheDesignedOrder) {
    TForm1& f = *form;
    const std::vector<Gtk::Widget*> expected{&f.Chromium1.widget(),
                                             &f.Edit1,
                                             &f.Button1,
                                             &f.Edit2,
                                             &f.Edit3,
                                             &f.Button3,
                                             &f.CheckBox1,
                                             &f.CheckBox2,
                                             &f.CheckBox3,
                                             &f.Chebox4,
                                             &f.Edit4,
                                             &f.Button2,
                                             &f.Button4};
    // As GtkWindow moves the focus: off the end, it starts again.
    const auto press = [&](Gtk::DirectionType direction) {
        if (!f.child_focus(direction)) {
            f.unset_focus();
            f.child_focus(direction);
        }
        return f.get_focus();
    };
    f.unset_focus();
    std::vector<Gtk::Widget*> forward;
    for (std::size_t i = 0; i < expected.size() + 1; ++i)
        forward.push_back(press(Gtk::DIR_TAB_FORWARD));
    std::vector<Gtk::Widget*> round = expected;
    round.push_back(expected.front()); // "Следующий" is hidden; the order wraps
    EXPECT_EQ(forward, round);

    std::vector<Gtk::Widget*> backward;
    for (std::size_t i = 0; i < expected.size(); ++i)
        backward.push_back(press(Gtk::DIR_TAB_BACKWARD));
    EXPECT_EQ(backward, std::vector<Gtk::Widget*>(expected.rbegin(), expected.rend()));
}

// Font sizes in points, so that the desktop's text scale applies: 8.25pt and
// 9.75pt are 11 and 13 pixels at 96 dots per inch. A control's caption has
// the control's size.
TEST_F(Layout, FontsOfTheForm) {
    TForm1& f = *form;
    const auto points = [](Gtk::Widget& w) {
        Gtk::Widget* text = &w;
        if (auto* bin = dynamic_cast<Gtk::Bin*>(&w); bin && bin->get_child())
            text = bin->get_child();
        const auto font = text->get_pango_context()->get_font_description();
        EXPECT_FALSE(font.get_size_is_absolute());
        return font.get_size() / double(PANGO_SCALE);
    };
    for (Gtk::Widget* w : std::initializer_list<Gtk::Widget*>{
             &f.Edit1, &f.Button1, &f.Button3, &f.CheckBox1, &f.Button5, &f.CheckBox2, &f.CheckBox3,
             &f.Chebox4, &f.Label1})
        EXPECT_DOUBLE_EQ(points(*w), 9.75) << w->get_name();
    for (Gtk::Widget* w : std::initializer_list<Gtk::Widget*>{&f.Edit2, &f.Edit3, &f.Edit4,
                                                              &f.Button2, &f.Button4, &f.Label2})
        EXPECT_DOUBLE_EQ(points(*w), 8.25) << w->get_name();
    // Pixels at the default resolution.
    EXPECT_DOUBLE_EQ(9.75 * 96 / 72, 13.0);
    EXPECT_DOUBLE_EQ(8.25 * 96 / 72, 11.0);
    EXPECT_TRUE(f.Edit1.get_pango_context()->get_font_description().get_family().find("Tahoma") !=
                Glib::ustring::npos);
}

} // namespace
} // namespace quillet
