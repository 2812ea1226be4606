// A device that turns every input call into one line of text, for tests that record calls.
#pragma once

#include <string>

#include "input/input.h"

namespace verdalo::test_support {

/// Hands each input call to note() as text such as "MoveAbs(110,95)" or "LeftUp".
class CallTextDevice : public input::Device {
 public:
  input::Rect VirtualScreen() override {
    note("VirtualScreen");
    return {0, 0, 1920, 1080};
  }
  input::Point CursorPos() override {
    note("CursorPos");
    return pointer();
  }
  void MoveAbs(std::int64_t x, std::int64_t y) override {
    note("MoveAbs(" + std::to_string(x) + "," + std::to_string(y) + ")");
  }
  void LeftDown() override { note("LeftDown"); }
  void LeftUp() override { note("LeftUp"); }
  void RightDown() override { note("RightDown"); }
  void RightUp() override { note("RightUp"); }
  void ClickLeft() override { note("ClickLeft"); }
  void ClickRight() override { note("ClickRight"); }
  void MidClick() override { note("MidClick"); }
  void DoubleClickLeft() override { note("DoubleClickLeft"); }
  void Wheel(std::int32_t a) override { note("Wheel(" + std::to_string(a) + ")"); }
  void HWheel(std::int32_t a) override { note("HWheel(" + std::to_string(a) + ")"); }
  void CtrlWheel(std::int32_t a) override { note("CtrlWheel(" + std::to_string(a) + ")"); }
  void Key(std::uint16_t vk) override { note("Key(" + std::to_string(vk) + ")"); }
  void Hotkey(int mods, std::uint16_t vk) override {
    note("Hotkey(" + std::to_string(mods) + "," + std::to_string(vk) + ")");
  }
  void TypeText(std::string_view utf8) override { note("TypeText(" + std::string(utf8) + ")"); }

 protected:
  /// Receives one call.
  virtual void note(std::string call) = 0;
  /// The pointer position CursorPos answers.
  virtual input::Point pointer() { return {0, 0}; }
};

}  // namespace verdalo::test_support
