// A stand-in for a casino's betting layout in a plain X window: a row of
// chips, a "Doubler" button and the number table (0, then twelve columns of
// three numbers, 3/6/…/36 on top, 1/4/…/34 at the bottom) at fixed places.
// Every button press is printed on stdout as one line
//   press <cell> <root x> <root y> <server time in ms>
// where <cell> is "chip:<value>", "doubler", "n<number>" or "-" (nothing).
// The first line, "ready <window id>", comes once the window is shown.
//
//   casino-table X Y      (requested position of the window)
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "drawn-window.h"

enum { WIDTH = 670, HEIGHT = 240 };
enum { CHIP_Y = 30, CHIP_X0 = 40, CHIP_STEP = 56, CHIP_R = 20 };
enum { DOUBLER_X = 480, DOUBLER_Y = 12, DOUBLER_W = 100, DOUBLER_H = 36 };
enum { GRID_X = 50, GRID_Y = 70, CELL = 50, ZERO_X = 10 };

static const char* kChips[8] = {"0.1", "0.2", "0.5", "1", "2", "5", "25", "100"};
// The cell under a window point, written into out.
static void cell_at(int x, int y, char* out, size_t size) {
  for (int i = 0; i < 8; i++) {
    const int dx = x - (CHIP_X0 + i * CHIP_STEP), dy = y - CHIP_Y;
    if (dx * dx + dy * dy <= CHIP_R * CHIP_R) {
      snprintf(out, size, "chip:%s", kChips[i]);
      return;
    }
  }
  if (x >= DOUBLER_X && x < DOUBLER_X + DOUBLER_W && y >= DOUBLER_Y && y < DOUBLER_Y + DOUBLER_H) {
    snprintf(out, size, "doubler");
    return;
  }
  if (y >= GRID_Y && y < GRID_Y + 3 * CELL) {
    if (x >= ZERO_X && x < GRID_X) {
      snprintf(out, size, "n0");
      return;
    }
    if (x >= GRID_X && x < GRID_X + 12 * CELL) {
      const int column = (x - GRID_X) / CELL, row_from_top = (y - GRID_Y) / CELL;
      snprintf(out, size, "n%d", 3 * column + (3 - row_from_top));
      return;
    }
  }
  snprintf(out, size, "-");
}

static void draw(Display* d, Window w, GC gc) {
  char text[16];
  XSetForeground(d, gc, 0x0c3b2a);
  XFillRectangle(d, w, gc, 0, 0, WIDTH, HEIGHT);
  for (int i = 0; i < 8; i++) {
    const int cx = CHIP_X0 + i * CHIP_STEP;
    XSetForeground(d, gc, 0x2563eb);
    XFillArc(d, w, gc, cx - CHIP_R, CHIP_Y - CHIP_R, 2 * CHIP_R, 2 * CHIP_R, 0, 360 * 64);
    XSetForeground(d, gc, 0xffffff);
    XDrawString(d, w, gc, cx - 3 * (int)strlen(kChips[i]), CHIP_Y + 4, kChips[i],
                (int)strlen(kChips[i]));
  }
  XSetForeground(d, gc, 0xd4af37);
  XFillRectangle(d, w, gc, DOUBLER_X, DOUBLER_Y, DOUBLER_W, DOUBLER_H);
  XSetForeground(d, gc, 0x000000);
  XDrawString(d, w, gc, DOUBLER_X + 26, DOUBLER_Y + 22, "Doubler", 7);
  XSetForeground(d, gc, 0x15803d);
  XFillRectangle(d, w, gc, ZERO_X, GRID_Y, GRID_X - ZERO_X - 2, 3 * CELL - 2);
  XSetForeground(d, gc, 0xffffff);
  XDrawString(d, w, gc, ZERO_X + 16, GRID_Y + 3 * CELL / 2, "0", 1);
  for (int column = 0; column < 12; column++) {
    for (int row = 0; row < 3; row++) {
      const int n = 3 * column + (3 - row);
      const int x = GRID_X + column * CELL, y = GRID_Y + row * CELL;
      XSetForeground(d, gc, is_red(n) ? 0xc62828 : 0x1b1b1f);
      XFillRectangle(d, w, gc, x, y, CELL - 2, CELL - 2);
      XSetForeground(d, gc, 0xffffff);
      snprintf(text, sizeof text, "%d", n);
      XDrawString(d, w, gc, x + CELL / 2 - 3 * (int)strlen(text), y + CELL / 2 + 4, text,
                  (int)strlen(text));
    }
  }
  XFlush(d);
}

int main(int argc, char** argv) {
  const int x = argc > 2 ? atoi(argv[1]) : 0, y = argc > 2 ? atoi(argv[2]) : 0;
  Display* d = XOpenDisplay(NULL);
  if (d == NULL) {
    fprintf(stderr, "casino-table: cannot open the display\n");
    return 1;
  }
  Window w = open_fixed_window(d, "casino-table", x, y, WIDTH, HEIGHT,
                               ExposureMask | ButtonPressMask | StructureNotifyMask);
  GC gc = XCreateGC(d, w, 0, NULL);
  int ready = 0;
  char cell[32];
  for (;;) {
    XEvent e;
    XNextEvent(d, &e);
    if (e.type == Expose && e.xexpose.count == 0) {
      draw(d, w, gc);
      if (!ready) {
        ready = 1;
        printf("ready %lu\n", (unsigned long)w);
        fflush(stdout);
      }
    } else if (e.type == ButtonPress) {
      cell_at(e.xbutton.x, e.xbutton.y, cell, sizeof cell);
      printf("press %s %d %d %lu\n", cell, e.xbutton.x_root, e.xbutton.y_root,
             (unsigned long)e.xbutton.time);
      fflush(stdout);
    }
  }
}
