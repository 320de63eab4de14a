/*
 * Pins the integer geometry of a window frame: which border a pointer is over, how a drag resizes
 * the rectangle, which part of a screen area it snaps to, and where a window is restored, centred
 * or opened. Literal points and rectangles go into free functions and the results are compared, so
 * the tests share no state. Rectangles read x, y, width, height, and many rows sit exactly on
 * either side of a threshold.
 */
#include <gtest/gtest.h>

#include "core/geometry/frame_geometry.h"

using namespace velk;

TEST(FrameGeometry, EdgeBandsAreSevenPixelsAndCornersWin) {
  // With this size the right band starts at x = 750 - 7 = 743 and the bottom one at y = 600 - 7 =
  // 593. Points beyond the window, such as x = -6 or x = 755, still count as the edge they passed.
  const int w = 750, h = 600;
  struct Case { Point p; Edge edge; CursorKind cursor; } cases[] = {
      {{0, 0}, Edge::TopLeft, CursorKind::DiagonalFwd},
      {{6, 6}, Edge::TopLeft, CursorKind::DiagonalFwd},
      {{-6, 3}, Edge::TopLeft, CursorKind::DiagonalFwd},
      {{743, 0}, Edge::TopRight, CursorKind::DiagonalBack},
      {{749, 599}, Edge::BottomRight, CursorKind::DiagonalFwd},
      {{2, 593}, Edge::BottomLeft, CursorKind::DiagonalBack},
      {{6, 300}, Edge::Left, CursorKind::Horizontal},
      {{7, 300}, Edge::None, CursorKind::Arrow},
      {{742, 300}, Edge::None, CursorKind::Arrow},
      {{743, 300}, Edge::Right, CursorKind::Horizontal},
      {{755, 300}, Edge::Right, CursorKind::Horizontal},
      {{300, 6}, Edge::Top, CursorKind::Vertical},
      {{300, 7}, Edge::None, CursorKind::Arrow},
      {{300, 593}, Edge::Bottom, CursorKind::Vertical},
      {{300, 300}, Edge::None, CursorKind::Arrow},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(edge_at(c.p, w, h), c.edge) << c.p.x << "," << c.p.y;
    EXPECT_EQ(cursor_for(edge_at(c.p, w, h)), c.cursor) << c.p.x << "," << c.p.y;
  }
  EXPECT_EQ(edge_name(Edge::TopLeft), "topleft");
  EXPECT_EQ(edge_name(Edge::None), "");
}

TEST(FrameGeometry, ResizeFollowsTheTableAndHoldsTheMinimum) {
  const Rect g{100, 50, 750, 600};
  // The minimum is 400 by 300. Dragging the left edge by 500 leaves 750 - 500 = 250, raised to
  // 400, while x still becomes 600, so the right side shifts from 850 to 1000.
  struct Case { Edge e; Point d; Rect want; } cases[] = {
      {Edge::Right, {20, 9}, {100, 50, 770, 600}},
      {Edge::Right, {-500, 0}, {100, 50, 400, 600}},
      {Edge::Left, {-30, 0}, {70, 50, 780, 600}},
      {Edge::Left, {500, 0}, {600, 50, 400, 600}},  // left side keeps following the pointer
      {Edge::Bottom, {5, 40}, {100, 50, 750, 640}},
      {Edge::Bottom, {0, -400}, {100, 50, 750, 300}},
      {Edge::Top, {0, 400}, {100, 450, 750, 300}},
      {Edge::TopLeft, {-10, -20}, {90, 30, 760, 620}},
      {Edge::TopRight, {10, 20}, {100, 70, 760, 580}},
      {Edge::BottomLeft, {10, 20}, {110, 50, 740, 620}},
      {Edge::BottomRight, {-1000, -1000}, {100, 50, 400, 300}},
  };
  for (const auto& c : cases) EXPECT_EQ(resize_geometry(c.e, g, c.d), c.want) << edge_name(c.e);
}

TEST(FrameGeometry, SnapRegionsOfA1920WideArea) {
  const Rect a{0, 0, 1920, 1040};
  const Rect whole{0, 0, 1920, 1040}, top_half{0, 0, 1920, 520}, bottom_half{0, 520, 1920, 520};
  const Rect left_half{0, 0, 960, 1040}, right_half{960, 0, 960, 1040};
  const Rect tl{0, 0, 960, 520}, tr{960, 0, 960, 520}, bl{0, 520, 960, 520}, br{960, 520, 960, 520};
  // The border band reaches 30 pixels in from the outermost pixel: 1919 - 30 = 1889 is still in
  // the right band. At the top, a point less than 1920 / 4 = 480 from the centre x = 960 gives the
  // whole area; the bottom has no such rule, so (900, 1020) gives the bottom half.
  struct Case { Point p; std::optional<Rect> want; } cases[] = {
      {{960, 0}, whole},
      {{960 - 479, 30}, whole},
      {{960 + 479, 10}, whole},
      {{960 - 480, 0}, top_half},  // a quarter of the width from the centre is no longer the whole
      {{300, 0}, top_half},
      {{300, 31}, std::nullopt},
      {{30, 0}, tl},
      {{0, 30}, tl},
      {{31, 0}, top_half},
      {{1889, 5}, tr},
      {{1919, 1039}, br},
      {{0, 1009}, bl},
      {{10, 500}, left_half},
      {{1900, 500}, right_half},
      {{900, 1020}, bottom_half},
      {{900, 500}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(snap_region(a, c.p), c.want) << c.p.x << "," << c.p.y;
}

TEST(FrameGeometry, SnapRegionsOfASecondScreenUseItsOwnOrigin) {
  // The last pixel of this area is (1920 + 1280 - 1, 100 + 1024 - 1) = (3199, 1123), and its
  // halves meet at x = 2560 and y = 612.
  const Rect a{1920, 100, 1280, 1024};
  EXPECT_EQ(snap_region(a, {1920 + 640, 100}), (Rect{1920, 100, 1280, 1024}));
  EXPECT_EQ(snap_region(a, {1920, 600}), (Rect{1920, 100, 640, 1024}));
  EXPECT_EQ(snap_region(a, {3199, 1123}), (Rect{2560, 612, 640, 512}));
  // Near the first screen's right border but inside the second screen: no region.
  EXPECT_EQ(snap_region(a, {1960, 600}), std::nullopt);
}

TEST(FrameGeometry, RestorePrefersNormalThenSnapGeometryThenDefault) {
  const Rect n{10, 10, 800, 600}, r{20, 20, 500, 400};
  EXPECT_EQ(restore_choice(n, r), n);
  EXPECT_EQ(restore_choice(std::nullopt, r), r);
  EXPECT_EQ(restore_choice(std::nullopt, std::nullopt), std::nullopt);
  // An empty remembered rectangle counts as nothing; the older one is not consulted.
  EXPECT_EQ(restore_choice(Rect{0, 0, 0, 0}, r), std::nullopt);
}

TEST(FrameGeometry, CentringRoundsTowardNegativeInfinity) {
  EXPECT_EQ(centred_origin({0, 0, 1920, 1080}, 750, 600), (Point{585, 240}));
  // The area is one pixel too small, and -1 halved must round down to -1, where C++ integer
  // division would give 0.
  EXPECT_EQ(centred_origin({0, 0, 749, 599}, 750, 600), (Point{-1, -1}));
  EXPECT_EQ(centred_origin({100, 50, 700, 500}, 750, 600), (Point{75, 0}));
  EXPECT_EQ(floor_div(-7, 2), -4);
  EXPECT_EQ(floor_div(7, 2), 3);
}

TEST(FrameGeometry, OpeningGeometryIsCutToTheAreaAndCentred) {
  // The size is cut first and the remainder halved: 1040 - 831 = 209 gives y = 104, while a height
  // cut to 728 leaves 0. An empty area must neither shrink the size to zero nor push the origin
  // negative.
  struct Case { Rect area; int w, h; Rect want; } cases[] = {
      {{0, 0, 1920, 1040}, 750, 831, {585, 104, 750, 831}},   // fits: the wanted size, centred
      {{0, 0, 1366, 728}, 750, 831, {308, 0, 750, 728}},      // too tall: as tall as the area
      {{0, 0, 1366, 768}, 750, 768, {308, 0, 750, 768}},      // exactly as tall
      {{100, 40, 700, 500}, 750, 831, {100, 40, 700, 500}},   // too wide and too tall, offset area
      {{0, 0, 1920, 1041}, 750, 830, {585, 105, 750, 830}},   // odd difference rounds down
      {{0, 0, 0, 0}, 750, 831, {0, 0, 750, 831}},             // no screen: the wanted size
  };
  for (const auto& c : cases) EXPECT_EQ(opening_geometry(c.area, c.w, c.h), c.want) << c.area.w << "x" << c.area.h;
}
