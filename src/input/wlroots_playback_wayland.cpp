#include "input/wlroots_playback.h"

#include <algorithm>

namespace verdalo::input::wlroots {
namespace {

/// The layout's centre, or the origin of an empty layout.
Point Centre(const Rect& r) { return Point{r.left + r.width / 2, r.top + r.height / 2}; }

/// The point clamped into the layout (unchanged when the layout has no area).
Point Clamp(Point p, const Rect& r) {
  if (r.width < 1 || r.height < 1) return p;
  return Point{std::clamp(p.x, r.left, r.left + r.width - 1), std::clamp(p.y, r.top, r.top + r.height - 1)};
}

}  // namespace

RecordTranslator::RecordTranslator(const Rect& layout) : cursor_(Centre(layout)) {}

std::vector<Step> RecordTranslator::Translate(const RawInput& record, const Rect& layout) {
  std::vector<Step> out;
  using XKind = x11::XAction::Kind;
  for (const x11::XAction& a : records_.Translate(record, layout)) {
    switch (a.kind) {
      case XKind::kMoveTo:
        if (layout.width < 1 || layout.height < 1) break;
        cursor_ = Clamp(Point{a.x, a.y}, layout);
        out.push_back(Step{.kind = Step::Kind::kMotionAbsolute, .x = cursor_.x - layout.left,
                           .y = cursor_.y - layout.top, .xExtent = layout.width, .yExtent = layout.height});
        break;
      case XKind::kMoveBy:
        cursor_ = Clamp(Point{cursor_.x + a.x, cursor_.y + a.y}, layout);
        out.push_back(Step{.kind = Step::Kind::kMotion, .x = a.x, .y = a.y});
        break;
      case XKind::kButton: {
        // Wheel notches come as clicks of buttons 4..7; each press is one step.
        std::uint32_t axis = kAxisVertical;
        std::int32_t step = 0;
        switch (a.button) {
          case x11::kButtonWheelUp: step = -1; break;
          case x11::kButtonWheelDown: step = 1; break;
          case x11::kButtonWheelLeft: axis = kAxisHorizontal; step = -1; break;
          case x11::kButtonWheelRight: axis = kAxisHorizontal; step = 1; break;
          default: break;
        }
        if (step != 0) {
          if (!a.press) break;
          // Steps of one record on one axis go out together.
          if (!out.empty() && out.back().kind == Step::Kind::kAxis && out.back().code == axis &&
              (out.back().steps > 0) == (step > 0)) {
            out.back().steps += step;
          } else {
            out.push_back(Step{.kind = Step::Kind::kAxis, .code = axis, .steps = step});
          }
          break;
        }
        const std::uint32_t code = a.button == x11::kButtonLeft    ? kBtnLeft
                                   : a.button == x11::kButtonRight ? kBtnRight
                                                                   : kBtnMiddle;
        out.push_back(Step{.kind = Step::Kind::kButton, .code = code, .press = a.press});
        break;
      }
      case XKind::kKey: Key(out, a.vk, a.keysym, a.press); break;
      case XKind::kType: Type(out, a.keysym, a.cp); break;
      case XKind::kDrop:
        out.push_back(Step{.kind = Step::Kind::kDrop, .code = static_cast<std::uint32_t>(DropReason::kNoKeysym),
                           .cp = a.cp});
        break;
    }
  }
  return out;
}

bool RecordTranslator::PlaceKey(std::vector<Step>& out, std::uint32_t keysym, std::uint32_t& code) {
  const auto placed = keymap_.Place(keysym);
  if (!placed) return false;  // every key is held down: nothing can be typed
  if (placed->keymapChanged) {
    // The compositor forgets the modifier state with a new keymap; say it again before any key.
    out.push_back(Step{.kind = Step::Kind::kKeymap});
    out.push_back(Modifiers());
  }
  code = placed->code;
  return true;
}

void RecordTranslator::Key(std::vector<Step>& out, std::uint16_t vk, std::uint32_t keysym, bool press) {
  std::uint32_t code = 0;
  if (const auto it = heldByVk_.find(vk); !press && it != heldByVk_.end()) {
    // A release goes to the key its press went to, even if the keymap changed since.
    code = it->second;
    heldByVk_.erase(it);
    keymap_.SetHeld(code, false);
  } else {
    if (!PlaceKey(out, keysym, code)) return;
    if (press) {
      heldByVk_[vk] = code;
      keymap_.SetHeld(code, true);
    }
  }
  out.push_back(Step{.kind = Step::Kind::kKey, .code = code, .press = press});
  // wlroots takes the modifier state only from the modifiers request, never from the keys.
  if (const std::uint32_t held = wayland::HeldModifierOfKeysym(keysym)) {
    depressed_ = press ? (depressed_ | held) : (depressed_ & ~held);
    out.push_back(Modifiers());
  } else if (const std::uint32_t lock = wayland::LockedModifierOfKeysym(keysym); lock && press) {
    locked_ ^= lock;
    out.push_back(Modifiers());
  }
}

void RecordTranslator::Type(std::vector<Step>& out, std::uint32_t keysym, char32_t cp) {
  std::uint32_t code = 0;
  if (!PlaceKey(out, keysym, code)) {
    out.push_back(Step{.kind = Step::Kind::kDrop, .code = static_cast<std::uint32_t>(DropReason::kNoKey), .cp = cp});
    return;
  }
  out.push_back(Step{.kind = Step::Kind::kKey, .code = code, .press = true});
  out.push_back(Step{.kind = Step::Kind::kKey, .code = code, .press = false});
}

Step RecordTranslator::Modifiers() const {
  return Step{.kind = Step::Kind::kModifiers, .depressed = depressed_, .locked = locked_};
}

}  // namespace verdalo::input::wlroots
