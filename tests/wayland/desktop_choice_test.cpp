// How `auto` and VERDALO_INPUT pick the GNOME and KDE players, and the desktop metrics those
// players answer from the layout: known answers.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

#include "input/choose_player.h"
#include "input/records.h"

namespace verdalo::input {
namespace {

// Known answers for three independent functions: PickWaylandFamily, which gets the desktop string
// and a callback saying whether an interface is offered, ParseInputKind, and VirtualScreenMetric.
struct FamilyCase {
  const char* desktop;                 ///< XDG_CURRENT_DESKTOP
  std::set<std::string_view> globals;  ///< what the compositor offers
  WaylandFamily want;
};

const std::set<std::string_view> kWlrootsGlobals = {"zwlr_virtual_pointer_manager_v1",
                                                     "zwp_virtual_keyboard_manager_v1"};

// The desktop string is matched by whole entries between colons: "ubuntu:GNOME" counts, "GNOMEX"
// does not. A known desktop wins over the globals, so GNOME stays kGnome even with the wlroots
// interfaces offered.
TEST(DesktopChoice, FamilyFromDesktopThenGlobals) {
  const FamilyCase cases[] = {
      {"GNOME", {}, WaylandFamily::kGnome},
      {"ubuntu:GNOME", {}, WaylandFamily::kGnome},
      {"GNOME-Classic:GNOME", {}, WaylandFamily::kGnome},
      {"KDE", {"org_kde_kwin_fake_input"}, WaylandFamily::kKde},
      {"KDE", {}, WaylandFamily::kKde},
      {"", {"org_kde_kwin_fake_input"}, WaylandFamily::kKde},
      {"GNOME", kWlrootsGlobals, WaylandFamily::kGnome},
      {"sway", kWlrootsGlobals, WaylandFamily::kWlroots},
      {"GNOMEX", {}, WaylandFamily::kNone},
      {"XFCE", {}, WaylandFamily::kNone},
  };
  for (const FamilyCase& c : cases) {
    const auto offers = [&c](std::string_view iface) { return c.globals.count(iface) > 0; };
    EXPECT_EQ(PickWaylandFamily(c.desktop, offers), c.want) << c.desktop;
  }
}

// Names are matched exactly, including case.
TEST(DesktopChoice, NamesOfTheDesktopPlayers) {
  EXPECT_EQ(ParseInputKind("gnome"), InputKind::kGnome);
  EXPECT_EQ(ParseInputKind("kde"), InputKind::kKde);
  EXPECT_FALSE(ParseInputKind("GNOME"));
  EXPECT_FALSE(ParseInputKind("kwin"));
}

}  // namespace
}  // namespace verdalo::input

namespace verdalo::input {
namespace {

TEST(DesktopChoice, MetricsOfTheLayoutRectangle) {
  // A desktop that starts left of the origin, so a negative coordinate has to come through.
  // Indices 76 to 79 give the four numbers in this order; the neighbouring 80 gives 0.
  const Rect layout{-1280, 0, 2560, 800};
  const struct {
    int index;
    std::int32_t want;
  } cases[] = {{76, -1280}, {77, 0}, {78, 2560}, {79, 800}, {0, 0}, {80, 0}};
  for (const auto& c : cases) EXPECT_EQ(VirtualScreenMetric(layout, c.index), c.want) << c.index;
}

}  // namespace
}  // namespace verdalo::input
