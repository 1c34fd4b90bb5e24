// One result as the drawn casino windows show it: in a coloured cell with
// round corners (white digits), or as coloured digits on the dark ground.
#ifndef QUILLET_TESTS_DRAWN_RESULT_H
#define QUILLET_TESTS_DRAWN_RESULT_H

#include <cairo.h>
#include <stdio.h>

#include "drawn-window.h"

static inline void colour_of(int n, double* r, double* g, double* b) {
  if (n == 0) {
    *r = 0.05, *g = 0.52, *b = 0.18;
  } else if (is_red(n)) {
    *r = 0.80, *g = 0.08, *b = 0.12;
  } else {
    *r = 0.10, *g = 0.10, *b = 0.11;
  }
}

// Result n in a cw x ch cell at (x, y), opacity `alpha`, in face `font` at `size` px.
static inline void draw_number(cairo_t* cr, int n, double x, double y, int cw, int ch, int cells,
                               double radius, int font, int size, double alpha) {
  double r, g, b;
  colour_of(n, &r, &g, &b);
  if (cells) {
    cairo_set_source_rgba(cr, r, g, b, alpha);
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + cw - radius, y + radius, radius, -1.5708, 0);
    cairo_arc(cr, x + cw - radius, y + ch - radius, radius, 0, 1.5708);
    cairo_arc(cr, x + radius, y + ch - radius, radius, 1.5708, 3.1416);
    cairo_arc(cr, x + radius, y + radius, radius, 3.1416, 4.7124);
    cairo_close_path(cr);
    cairo_fill(cr);
    cairo_set_source_rgba(cr, 1, 1, 1, alpha);
  } else if (n == 0 || is_red(n)) {
    cairo_set_source_rgba(cr, n == 0 ? 0.2 : 0.95, n == 0 ? 0.85 : 0.2, n == 0 ? 0.35 : 0.25,
                          alpha);
  } else {
    cairo_set_source_rgba(cr, 0.95, 0.95, 0.95, alpha);
  }
  char text[12];
  snprintf(text, sizeof text, "%d", n);
  cairo_select_font_face(cr, face_name(font), CAIRO_FONT_SLANT_NORMAL,
                         face_bold(font) ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
  cairo_text_extents_t e;
  cairo_text_extents(cr, text, &e);
  cairo_move_to(cr, x + (cw - e.width) / 2 - e.x_bearing, y + (ch - e.height) / 2 - e.y_bearing);
  cairo_show_text(cr, text);
}

#endif
