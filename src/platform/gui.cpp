/*
 * Records one GUI pass as a list of commands and answers controls from the pointer state given at
 * its start. beginPass comes first, then the draw calls, which add commands through push, then
 * endPass, which publishes the list. Command storage circulates between passes, and a dragged
 * slider's id outlives the pass.
 */
#include "platform/gui.h"

#include "platform/input.h"

namespace rv {

void Gui::beginPass(int width, int height, const Input* input) {
    width_ = width;
    height_ = height;
    input_ = input;
    used_ = 0;
    control_ = 0;
    if (input_ && !input_->getMouseButton(0)) activeControl_ = -1;
}

void Gui::endPass() {
    // After seven draws into a reused list of ten, the last three move to spare_, so the published
    // list holds this pass alone.
    for (size_t i = used_; i < current_.size(); ++i) {
        spare_.push_back(std::move(current_[i]));
        spare_.back().texture.reset();  // a spare command holds no texture alive
    }
    current_.resize(used_);
    last_.swap(current_);
    used_ = 0;
    ++passes_;
}

// The reference holds only until the next push, which may grow the vector. A reused slot still
// carries an older command, so every field is set again.
GuiCommand& Gui::push(GuiCommand::Kind k, Rect r) {
    if (used_ == current_.size()) {
        if (spare_.empty()) {
            current_.emplace_back();
        } else {
            current_.push_back(std::move(spare_.back()));
            spare_.pop_back();
        }
    }
    GuiCommand& c = current_[used_++];
    c.kind = k;
    c.rect = r;
    c.text.clear();
    c.style = GuiStyle{};
    c.tint = color;
    c.depth = depth;
    c.texture.reset();
    c.value = c.top = c.bottom = 0;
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
    // Buttons and sliders share one count: a slider keeps its id between passes while the same
    // number of controls precedes it.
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
            // Top at 100, height 200 and pointer at 150 give t = 0.25; from 10 down to 0 that is
            // 7.5.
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
