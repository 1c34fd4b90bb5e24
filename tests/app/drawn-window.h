// What the drawn casino windows share: the wheel's red numbers, the faces
// their results are drawn in, lines to the test on stdout, the clock, and a
// window of a fixed size at a fixed place.
#ifndef QUILLET_TESTS_DRAWN_WINDOW_H
#define QUILLET_TESTS_DRAWN_WINDOW_H

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <time.h>

static inline int is_red(int n) {
  static const int red[18] = {1, 3, 5, 7, 9, 12, 14, 16, 18, 19, 21, 23, 25, 27, 30, 32, 34, 36};
  for (int i = 0; i < 18; i++)
    if (red[i] == n) return 1;
  return 0;
}

// The four faces results are drawn in (a condensed bold, a bold, a serif, a
// monospace), by index.
static inline const char* face_name(int i) {
  static const char* names[4] = {"DejaVu Sans Condensed", "DejaVu Sans", "DejaVu Serif",
                                 "DejaVu Sans Mono"};
  return names[i & 3];
}
static inline int face_bold(int i) { return (i & 3) < 2; }

static inline void say(const char* text) {
  fputs(text, stdout);
  fputc('\n', stdout);
  fflush(stdout);
}

static inline long now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000L + t.tv_nsec / 1000000L;
}

// A window titled `name` of exactly width x height at (x, y) on the felt's
// green, mapped, listening to `events`.
static inline Window open_fixed_window(Display* d, const char* name, int x, int y, int width,
                                       int height, long events) {
  const int screen = DefaultScreen(d);
  Window w = XCreateSimpleWindow(d, RootWindow(d, screen), x, y, width, height, 0, 0, 0x0c3b2a);
  XSizeHints* hints = XAllocSizeHints();
  hints->flags = USPosition | PPosition | PMinSize | PMaxSize;
  hints->x = x;
  hints->y = y;
  hints->min_width = hints->max_width = width;
  hints->min_height = hints->max_height = height;
  XSetWMNormalHints(d, w, hints);
  XFree(hints);
  XStoreName(d, w, name);
  XSelectInput(d, w, events);
  XMapWindow(d, w);
  return w;
}

// Waits for the window's first full expose.
static inline void wait_exposed(Display* d) {
  for (;;) {
    XEvent e;
    XNextEvent(d, &e);
    if (e.type == Expose && e.xexpose.count == 0) return;
  }
}

#endif
