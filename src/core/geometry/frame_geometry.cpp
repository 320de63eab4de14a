/*
 * Computes the frameless window's rectangles and hit tests from its arguments alone, keeping no
 * state between calls. For a resize, edge_at classifies the press point, and its Edge selects both
 * the cursor and the sides that resize_geometry moves. Snapping and restoring yield an optional
 * rectangle, where nothing means no region or no usable geometry. The opening rectangle is cut to
 * the area first and centred afterwards.
 */
#include "core/geometry/frame_geometry.h"

#include <algorithm>
#include <cstdlib>

namespace velk {

Edge edge_at(Point p, int w, int h) {
  // The margin reaches to both sides of the border: with w = 800, x from -6 to 6 is left and x
  // from 793 to 805 is right.
  const bool left = std::abs(p.x) <= EDGE_MARGIN;
  const bool right = std::abs(p.x - (w - 1)) <= EDGE_MARGIN;
  const bool top = std::abs(p.y) <= EDGE_MARGIN;
  const bool bottom = std::abs(p.y - (h - 1)) <= EDGE_MARGIN;
  // Corners go first, because a corner point also passes both side tests and would otherwise count
  // as a plain side. In a window so small that opposite margins overlap, top and left win.
  if (top && left) return Edge::TopLeft;
  if (top && right) return Edge::TopRight;
  if (bottom && left) return Edge::BottomLeft;
  if (bottom && right) return Edge::BottomRight;
  if (left) return Edge::Left;
  if (right) return Edge::Right;
  if (top) return Edge::Top;
  if (bottom) return Edge::Bottom;
  return Edge::None;
}

CursorKind cursor_for(Edge e) {
  switch (e) {
    case Edge::TopLeft:
    case Edge::BottomRight: return CursorKind::DiagonalFwd;
    case Edge::TopRight:
    case Edge::BottomLeft: return CursorKind::DiagonalBack;
    case Edge::Left:
    case Edge::Right: return CursorKind::Horizontal;
    case Edge::Top:
    case Edge::Bottom: return CursorKind::Vertical;
    case Edge::None: break;
  }
  return CursorKind::Arrow;
}

std::string_view edge_name(Edge e) {
  switch (e) {
    case Edge::TopLeft: return "topleft";
    case Edge::TopRight: return "topright";
    case Edge::BottomLeft: return "bottomleft";
    case Edge::BottomRight: return "bottomright";
    case Edge::Left: return "left";
    case Edge::Right: return "right";
    case Edge::Top: return "top";
    case Edge::Bottom: return "bottom";
    case Edge::None: break;
  }
  return "";
}

// Works from the rectangle at the press and the whole movement since then, not from the last step.
// Dragging Left by 150 on a 500 wide window holds the width at 400 while x still moves by 150, so
// the right side shifts by 50.
Rect resize_geometry(Edge edge, const Rect& g, Point d) {
  // The left and top sides follow the pointer even while the size is held at
  // its minimum, so the window moves rather than the edge sticking.
  const int grow_w = std::max(MIN_RESIZE_W, g.w + d.x), shrink_w = std::max(MIN_RESIZE_W, g.w - d.x);
  const int grow_h = std::max(MIN_RESIZE_H, g.h + d.y), shrink_h = std::max(MIN_RESIZE_H, g.h - d.y);
  switch (edge) {
    case Edge::Right: return {g.x, g.y, grow_w, g.h};
    case Edge::Left: return {g.x + d.x, g.y, shrink_w, g.h};
    case Edge::Bottom: return {g.x, g.y, g.w, grow_h};
    case Edge::Top: return {g.x, g.y + d.y, g.w, shrink_h};
    case Edge::TopLeft: return {g.x + d.x, g.y + d.y, shrink_w, shrink_h};
    case Edge::TopRight: return {g.x, g.y + d.y, grow_w, shrink_h};
    case Edge::BottomLeft: return {g.x + d.x, g.y, shrink_w, grow_h};
    case Edge::BottomRight: return {g.x, g.y, grow_w, grow_h};
    case Edge::None: break;
  }
  return g;
}

std::optional<Rect> snap_region(const Rect& a, Point p) {
  const int X = a.x, Y = a.y, W = a.w, H = a.h;
  // R and B are the last pixels inside the area: for a 1920 wide area at 0, R is 1919 and the
  // right margin starts at 1889.
  const int R = X + W - 1, B = Y + H - 1, m = SNAP_MARGIN;
  const int hw = floor_div(W, 2), hh = floor_div(H, 2);
  const bool near_top = p.y <= Y + m, near_bottom = p.y >= B - m;
  const bool near_left = p.x <= X + m, near_right = p.x >= R - m;
  // The middle of the top border takes the full area, for 1920 wide x from 481 to 1439. It must
  // precede the near_top test below, which gets only what remains between this stretch and the
  // corners.
  if (std::abs(p.x - (X + hw)) < floor_div(W, 4) && near_top) return Rect{X, Y, W, H};
  // Corners are tested before the single borders, since a corner point satisfies both of its
  // borders and would otherwise take a half.
  if (near_left && near_top) return Rect{X, Y, hw, hh};
  if (near_right && near_top) return Rect{X + hw, Y, hw, hh};
  if (near_left && near_bottom) return Rect{X, Y + hh, hw, hh};
  if (near_right && near_bottom) return Rect{X + hw, Y + hh, hw, hh};
  if (near_left) return Rect{X, Y, hw, H};
  if (near_right) return Rect{X + hw, Y, hw, H};
  if (near_top) return Rect{X, Y, W, hh};
  if (near_bottom) return Rect{X, Y + hh, W, hh};
  return std::nullopt;
}

std::optional<Rect> restore_choice(const std::optional<Rect>& normal_geometry,
                                   const std::optional<Rect>& restore_geom) {
  const std::optional<Rect>& chosen = normal_geometry ? normal_geometry : restore_geom;
  if (chosen && !chosen->empty()) return chosen;
  return std::nullopt;
}

// A window larger than the area gives a negative difference, which floor_div rounds down: 800 -
// 1001 = -201 gives -101, where plain division gives -100.
Point centred_origin(const Rect& area, int w, int h) {
  return {area.x + floor_div(area.w - w, 2), area.y + floor_div(area.h - h, 2)};
}

Rect opening_geometry(const Rect& area, int want_w, int want_h) {
  if (area.empty()) return {0, 0, want_w, want_h};
  // After the cut neither size exceeds the area, so the centred origin never lies above or left of
  // it: 1600 wanted on 1366 gives width 1366 and offset 0.
  const int w = std::min(want_w, area.w), h = std::min(want_h, area.h);
  const Point origin = centred_origin(area, w, h);
  return {origin.x, origin.y, w, h};
}

}  // namespace velk
