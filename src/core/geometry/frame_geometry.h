#pragma once
// Geometry of the frameless window: which edge a point is on, how a resize
// changes the rectangle, and which screen region a drag snaps to. Pure
// functions on plain rectangles, so the rules are tested without a display.
#include <optional>
#include <string_view>

namespace velk {

struct Point {
  int x = 0, y = 0;
  bool operator==(const Point&) const = default;
};

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(const Rect&) const = default;
  bool empty() const { return w <= 0 || h <= 0; }
  bool intersects(const Rect& o) const {
    return !empty() && !o.empty() && x < o.x + o.w && o.x < x + w && y < o.y + o.h && o.y < y + h;
  }
};

enum class Edge { None, TopLeft, TopRight, BottomLeft, BottomRight, Left, Right, Top, Bottom };
enum class CursorKind { Arrow, DiagonalFwd /* top-left to bottom-right */, DiagonalBack, Horizontal, Vertical };

inline constexpr int EDGE_MARGIN = 6;
inline constexpr int MIN_RESIZE_W = 400;
inline constexpr int MIN_RESIZE_H = 300;
inline constexpr int SNAP_MARGIN = 30;

// Edge under a point given in window coordinates of a w x h window.
Edge edge_at(Point p, int w, int h);
CursorKind cursor_for(Edge e);
std::string_view edge_name(Edge e);  // "left", "topright", ... or "" for none

// Window geometry while resizing from `edge`, started at `start` with the
// pointer moved by `delta` since the press.
Rect resize_geometry(Edge edge, const Rect& start, Point delta);

// Snap region of an available screen area for the pointer's global position,
// or nothing when the pointer is not near a border.
std::optional<Rect> snap_region(const Rect& area, Point pointer);

// Geometry to return to when leaving the maximised state: the remembered
// normal geometry, else the one from before a snap; nothing when neither is a
// usable (non-empty) rectangle, in which case the default size is centred.
std::optional<Rect> restore_choice(const std::optional<Rect>& normal_geometry,
                                   const std::optional<Rect>& restore_geom);

// Floor division, as the centring and snapping rules use for negative sizes.
constexpr int floor_div(int a, int b) {
  int q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// Top-left corner that centres a w x h window on an available area.
Point centred_origin(const Rect& area, int w, int h);

// Where the window opens: the wanted size, cut to the available area (the
// content scrolls below its own size), centred on the area. An empty area
// (no screen) leaves the wanted size.
Rect opening_geometry(const Rect& area, int want_w, int want_h);

}  // namespace velk
