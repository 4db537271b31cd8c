#include "platform/gui.h"

#include "platform/input.h"

namespace rv {

void Gui::beginPass(int width, int height, const Input* input) {
    width_ = width;
    height_ = height;
    input_ = input;
    recycle();
    control_ = 0;
    if (input_ && !input_->getMouseButton(0)) activeControl_ = -1;
}

void Gui::endPass() {
    last_.swap(current_);
    recycle();
    ++passes_;
}

void Gui::recycle() {
    for (auto& c : current_) {
        spare_.push_back(std::move(c.text));
        spare_.push_back(std::move(c.owner));
    }
    current_.clear();
}

std::string Gui::spareText() {
    if (spare_.empty()) return {};
    std::string s = std::move(spare_.back());
    spare_.pop_back();
    s.clear();
    return s;
}

GuiCommand& Gui::push(GuiCommand::Kind k, Rect r) {
    GuiCommand& c = current_.emplace_back();
    c.kind = k;
    c.rect = r;
    c.tint = color;
    c.depth = depth;
    c.text = spareText();
    c.owner = spareText();
    c.owner.assign(owner_);
    return c;
}

void Gui::label(Rect r, std::string_view text, const GuiStyle& style) {
    auto& c = push(GuiCommand::Label, r);
    c.text.assign(text);
    c.style = style;
    if (c.style.fontSize == 0) c.style.fontSize = skin.defaultFontSize;
}

void Gui::box(Rect r, std::string_view text) {
    auto& c = push(GuiCommand::Box, r);
    c.text.assign(text);
    c.style = skin.box;
    if (c.style.fontSize == 0) c.style.fontSize = skin.defaultFontSize;
}

bool Gui::button(Rect r, std::string_view text) {
    auto& c = push(GuiCommand::Button, r);
    c.text.assign(text);
    c.style = skin.button;
    if (c.style.fontSize == 0) c.style.fontSize = skin.defaultFontSize;
    ++control_;
    return input_ && input_->getMouseButtonDown(0) && r.contains(input_->mousePosition());
}

void Gui::drawTexture(Rect r, const TextureRef& texture) {
    if (!texture) return;
    auto& c = push(GuiCommand::Texture, r);
    c.texture = texture;
}

float Gui::verticalSlider(Rect r, float value, float topValue, float bottomValue) {
    int id = control_++;
    if (input_) {
        Vec2 p = input_->mousePosition();
        if (input_->getMouseButtonDown(0) && r.contains(p)) activeControl_ = id;
        if (activeControl_ == id && input_->getMouseButton(0) && r.height > 0) {
            float t = (p.y - r.y) / r.height;
            t = t < 0 ? 0 : (t > 1 ? 1 : t);
            value = topValue + (bottomValue - topValue) * t;
        }
    }
    auto& c = push(GuiCommand::VerticalSlider, r);
    c.value = value;
    c.top = topValue;
    c.bottom = bottomValue;
    return value;
}

}  // namespace rv
