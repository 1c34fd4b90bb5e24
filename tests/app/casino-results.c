// A stand-in for a casino's results display in a plain X window, drawn with
// cairo: either the latest winning number alone in a cell of its colour, or a
// strip of the latest eight results (newest on the left). Commands on stdin,
// one per line:
//   style <single|strip> <font 0..3> <size px> <cells 0|1>
//       redraws in that style: font 0 "DejaVu Sans Condensed" bold, 1 "DejaVu
//       Sans" bold, 2 "DejaVu Serif", 3 "DejaVu Sans Mono"; cells 1 draws each
//       result on a red, black or green cell in white, 0 draws the digits in
//       red, green or white on the dark strip. Answers
//       "area <root x> <root y> <width> <height> <cells>": the readable area
//       with a margin, as a player would calibrate it.
//   set <n> [<n>...]      the results shown at once, newest first
//   push <n>              a new result, animated: a single number fades out,
//       the area stays blank for a while, the new one fades in; a strip
//       slides by one cell and the new result fades in at its end. Prints
//       "appear <n>" when the new number starts to show, "shown <n>" when it
//       is drawn whole.
// The first line, "ready <window id>", comes once the window is shown.
//
//   casino-results X Y    (requested position of the window)
#include <cairo-xlib.h>
#include <cairo.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "drawn-result.h"
#include "drawn-window.h"

enum { WIDTH = 980, HEIGHT = 150, CELLS = 8, FRAME_MS = 40, BLANK_MS = 700 };

static struct {
  int strip, font, size, cells;
  int shown[CELLS];  // newest first; -1 = empty
} g = {0, 0, 32, 1, {-1, -1, -1, -1, -1, -1, -1, -1}};

static Display* d;
static Window w;
static cairo_surface_t* surface;

// Cell geometry for the current style.
static void cell_size(int* cw, int* ch) {
  *ch = g.size * 3 / 2 + 8;
  *cw = g.strip ? g.size * 2 + 12 : g.size * 2 + 30;
}
static const int X0 = 20, Y0 = 20, GAP = 6;

static void cell_origin(int i, double* x, double* y) {
  int cw, ch;
  cell_size(&cw, &ch);
  *x = X0 + i * (cw + GAP);
  *y = Y0;
}

// One result in a cell at (x, y), drawn with opacity `alpha`.
static void draw_result(cairo_t* cr, int n, double x, double y, double alpha) {
  int cw, ch;
  cell_size(&cw, &ch);
  draw_number(cr, n, x, y, cw, ch, g.cells, 6, g.font, g.size, alpha);
}

// The whole window: felt, the results panel, and the results. `slide` moves
// every cell right by that share of a cell (a strip on the move); `fresh` is
// the opacity of the newest result.
static void draw(double slide, double fresh, int skip_newest) {
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 0.05, 0.23, 0.16);
  cairo_paint(cr);
  int cw, ch;
  cell_size(&cw, &ch);
  const int n_cells = g.strip ? CELLS : 1;
  // The dark panel behind the results.
  cairo_set_source_rgb(cr, 0.07, 0.07, 0.08);
  cairo_rectangle(cr, X0 - 10, Y0 - 10, n_cells * (cw + GAP) - GAP + 20, ch + 20);
  cairo_fill(cr);
  cairo_rectangle(cr, X0 - 10, Y0 - 10, n_cells * (cw + GAP) - GAP + 20, ch + 20);
  cairo_clip(cr);
  for (int i = 0; i < n_cells; i++) {
    if (g.shown[i] < 0) continue;
    if (i == 0 && skip_newest) continue;
    double x, y;
    cell_origin(i, &x, &y);
    x += slide * (cw + GAP);
    draw_result(cr, g.shown[i], x, y, i == 0 ? fresh : 1.0);
  }
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  XSync(d, False);
}

static void pause_ms(int ms) {
  struct timespec t = {ms / 1000, (long)(ms % 1000) * 1000000L};
  nanosleep(&t, NULL);
}

static void push(int n) {
  char line[64];
  if (!g.strip) {
    // Fade out, blank, fade in.
    for (int f = 3; f >= 1; f--) {
      draw(0, f / 4.0, 0);
      pause_ms(FRAME_MS);
    }
    draw(0, 0, 1);
    pause_ms(BLANK_MS);
    g.shown[0] = n;
    snprintf(line, sizeof line, "appear %d", n);
    say(line);
    for (int f = 1; f <= 3; f++) {
      draw(0, f / 4.0, 0);
      pause_ms(FRAME_MS);
    }
    draw(0, 1, 0);
  } else {
    // Slide by one cell, then the new result fades in at the newest end.
    for (int f = 1; f <= 6; f++) {
      draw(f / 6.0, 1, 0);
      pause_ms(FRAME_MS);
    }
    memmove(&g.shown[1], &g.shown[0], sizeof(int) * (CELLS - 1));
    g.shown[0] = n;
    snprintf(line, sizeof line, "appear %d", n);
    say(line);
    for (int f = 1; f <= 3; f++) {
      draw(0, f / 4.0, 0);
      pause_ms(FRAME_MS);
    }
    draw(0, 1, 0);
  }
  snprintf(line, sizeof line, "shown %d", n);
  say(line);
}

static void report_area(void) {
  int cw, ch;
  cell_size(&cw, &ch);
  const int n_cells = g.strip ? CELLS : 1;
  Window child;
  int rx = 0, ry = 0;
  XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &rx, &ry, &child);
  // Half the gap on each side of the strip, so that equal cells fall on the
  // drawn cells; a few pixels round a single number.
  const int margin = g.strip ? GAP / 2 : 5;
  char line[96];
  snprintf(line, sizeof line, "area %d %d %d %d %d", rx + X0 - margin, ry + Y0 - 5,
           n_cells * (cw + GAP) - GAP + 2 * margin, ch + 10, n_cells);
  say(line);
}

static void command(char* line) {
  char* word = strtok(line, " \t\r\n");
  if (word == NULL) return;
  if (strcmp(word, "style") == 0) {
    char* layout = strtok(NULL, " \t\r\n");
    char* font = strtok(NULL, " \t\r\n");
    char* size = strtok(NULL, " \t\r\n");
    char* cells = strtok(NULL, " \t\r\n");
    if (!layout || !font || !size || !cells) return;
    g.strip = strcmp(layout, "strip") == 0;
    g.font = atoi(font) & 3;
    g.size = atoi(size);
    g.cells = atoi(cells) != 0;
    draw(0, 1, 0);
    report_area();
  } else if (strcmp(word, "set") == 0) {
    for (int i = 0; i < CELLS; i++) {
      char* v = strtok(NULL, " \t\r\n");
      g.shown[i] = v ? atoi(v) : -1;
    }
    draw(0, 1, 0);
    say("set");
  } else if (strcmp(word, "push") == 0) {
    char* v = strtok(NULL, " \t\r\n");
    if (v) push(atoi(v));
  }
}

int main(int argc, char** argv) {
  const int x = argc > 2 ? atoi(argv[1]) : 0, y = argc > 2 ? atoi(argv[2]) : 0;
  d = XOpenDisplay(NULL);
  if (d == NULL) {
    fprintf(stderr, "casino-results: cannot open the display\n");
    return 1;
  }
  w = open_fixed_window(d, "casino-results", x, y, WIDTH, HEIGHT, ExposureMask | StructureNotifyMask);
  const int screen = DefaultScreen(d);
  surface = cairo_xlib_surface_create(d, w, DefaultVisual(d, screen), WIDTH, HEIGHT);
  wait_exposed(d);
  draw(0, 1, 0);
  char line[256];
  snprintf(line, sizeof line, "ready %lu", (unsigned long)w);
  say(line);
  // Commands from stdin; expose events redraw.
  for (;;) {
    struct pollfd fds[2] = {{0, POLLIN, 0}, {ConnectionNumber(d), POLLIN, 0}};
    poll(fds, 2, 200);
    while (XPending(d)) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type == Expose && e.xexpose.count == 0) draw(0, 1, 0);
    }
    if (fds[0].revents & (POLLIN | POLLHUP)) {
      if (fgets(line, sizeof line, stdin) == NULL) break;
      command(line);
    }
  }
  cairo_surface_destroy(surface);
  XCloseDisplay(d);
  return 0;
}
