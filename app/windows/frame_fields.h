// Texts a run changes with every visit (the template, the address, the
// lanes' captions), put on screen at most once a frame, from the latest
// state: a run at pause 0 never waits on a field's redraw, and what the
// fields show is the latest within a frame of any change.
#pragma once

#include <gtkmm/widget.h>

#include <functional>
#include <map>
#include <string>
#include <utility>

namespace quillet {

class FrameFields {
public:
    // Frames are the ones `window` draws.
    explicit FrameFields(Gtk::Widget& window) : window_(window) {}
    ~FrameFields();
    FrameFields(const FrameFields&) = delete;
    FrameFields& operator=(const FrameFields&) = delete;

    // `show` puts `text` on screen at the next frame, unless another text
    // for the same `field` comes first; fields are told by name.
    void Show(const std::string& field, std::string text,
              std::function<void(const std::string&)> show);
    // Everything waiting goes on screen now.
    void Flush();

private:
    Gtk::Widget& window_;
    std::map<std::string, std::pair<std::string, std::function<void(const std::string&)>>> waiting_;
    guint tick_ = 0;
};

} // namespace quillet
