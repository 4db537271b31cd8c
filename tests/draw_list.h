#pragma once
// What the last GUI pass drew, picked out the way tests ask about it: by the component type that
// drew it, by kind, by text, or covering the whole screen. Each filter gives a narrower list.
#include <string>
#include <string_view>
#include <vector>

#include "platform/gui.h"

namespace rv::test {

class DrawList {
  public:
    explicit DrawList(const Gui& gui)
        : DrawList(gui.drawList(),
                   Rect{0, 0, float(gui.screenWidth()), float(gui.screenHeight())}) {}

    // What one component type drew.
    DrawList by(std::string_view owner) const {
        return keep([&](const GuiCommand& c) { return c.owner == owner; });
    }
    DrawList only(GuiCommand::Kind kind) const {
        return keep([&](const GuiCommand& c) { return c.kind == kind; });
    }
    DrawList labels() const { return only(GuiCommand::Label); }
    DrawList textures() const { return only(GuiCommand::Texture); }
    DrawList sliders() const { return only(GuiCommand::VerticalSlider); }
    // Commands of any kind showing exactly `text`.
    DrawList withText(std::string_view text) const {
        return keep([&](const GuiCommand& c) { return c.text == text; });
    }
    DrawList fullScreen() const {
        return keep([&](const GuiCommand& c) { return c.rect == screen_; });
    }

    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (auto& c : commands_) out.push_back(c.text);
        return out;
    }
    bool shows(std::string_view text) const { return !withText(text).empty(); }

    const std::vector<GuiCommand>& commands() const { return commands_; }
    size_t size() const { return commands_.size(); }
    bool empty() const { return commands_.empty(); }
    const GuiCommand& operator[](size_t i) const { return commands_.at(i); }
    const GuiCommand& at(size_t i) const { return commands_.at(i); }
    auto begin() const { return commands_.begin(); }
    auto end() const { return commands_.end(); }

  private:
    DrawList(std::vector<GuiCommand> commands, Rect screen)
        : commands_(std::move(commands)), screen_(screen) {}
    template <class Pred>
    DrawList keep(Pred pred) const {
        std::vector<GuiCommand> out;
        for (auto& c : commands_)
            if (pred(c)) out.push_back(c);
        return {std::move(out), screen_};
    }

    std::vector<GuiCommand> commands_;
    Rect screen_;
};

// What a label looks like on screen: the style's text colour under the GUI tint.
inline Color shown(const GuiCommand& c) {
    return {c.style.textColor.r * c.tint.r, c.style.textColor.g * c.tint.g,
            c.style.textColor.b * c.tint.b, c.style.textColor.a * c.tint.a};
}

}  // namespace rv::test
