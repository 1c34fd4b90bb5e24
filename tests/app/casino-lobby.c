// A stand-in for a casino lobby in a plain X window, drawn with cairo: twelve
// tables in two columns, each with its name and a strip of its latest six
// results (newest on the left), each in a style of its own: four fonts
// ("DejaVu Sans Condensed" bold, "DejaVu Sans" bold, "DejaVu Serif", "DejaVu
// Sans Mono"), sizes 14 to 24 px, white digits on red, black and green cells
// or coloured digits on a dark strip. Results arrive at any moment at any
// table, several tables animating at once. Commands on stdin, one per line:
//   areas                 answers one line per table,
//       "area <t> <root x> <root y> <width> <height> <cells>": the strip's
//       area with half a gap round it, as a player would calibrate it
//   set <t> <n>...        table t's results shown at once, newest first
//   push <t> <n>          a new result at table t, animated: the strip slides
//       by one cell and the new result fades in at its end. Prints "appear <t>
//       <n>" when the new number starts to show, "shown <t> <n>" when it is
//       drawn whole. A push during a table's animation ends that one first.
// The first line, "ready <window id>", comes once the window is shown.
//
//   casino-lobby X Y    (requested position of the window)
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

enum { TABLES = 12, CELLS = 6, COLUMNS = 2, WIDTH = 1000, HEIGHT = 540, FRAME_MS = 40 };
enum { SLIDE_FRAMES = 6, FADE_FRAMES = 4, GAP = 6, ROW_H = 86, COL_W = 490 };

struct Table {
  int font, size, cells;
  int shown[CELLS];  // newest first; -1 = empty
  int frame;         // animation frame, 0 = still
};
static struct Table tables[TABLES];

static Display* d;
static Window w;
static cairo_surface_t* surface;

static void cell_size(const struct Table* t, int* cw, int* ch) {
  *ch = t->size * 3 / 2 + 8;
  *cw = t->size * 2 + 12;
}

// Where table i's first cell lies in the window.
static void strip_origin(int i, int* x, int* y) {
  *x = 20 + (i % COLUMNS) * COL_W;
  *y = 34 + (i / COLUMNS) * ROW_H;
}

static void draw_result(cairo_t* cr, const struct Table* t, int n, double x, double y,
                        double alpha) {
  int cw, ch;
  cell_size(t, &cw, &ch);
  draw_number(cr, n, x, y, cw, ch, t->cells, 5, t->font, t->size, alpha);
}

// One table: its name, the dark panel and the strip at its animation frame
// (first the slide of every cell, then the newest result fading in).
static void draw_table(cairo_t* cr, int i) {
  const struct Table* t = &tables[i];
  int x0, y0, cw, ch;
  strip_origin(i, &x0, &y0);
  cell_size(t, &cw, &ch);
  cairo_set_source_rgb(cr, 0.85, 0.72, 0.3);
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cr, 11);
  char name[32];
  snprintf(name, sizeof name, "Table %d", i + 1);
  cairo_move_to(cr, x0, y0 - 12);
  cairo_show_text(cr, name);

  cairo_save(cr);
  const int width = CELLS * (cw + GAP) - GAP;
  cairo_set_source_rgb(cr, 0.07, 0.07, 0.08);
  cairo_rectangle(cr, x0 - 6, y0 - 5, width + 12, ch + 10);
  cairo_fill_preserve(cr);
  cairo_clip(cr);
  double slide = 0, fresh = 1;
  int skip_newest = 0;
  if (t->frame > 0 && t->frame <= SLIDE_FRAMES) {
    // Still the old strip, on the move: the newest cell is the one before.
    slide = (double)t->frame / SLIDE_FRAMES;
    skip_newest = 1;
  } else if (t->frame > SLIDE_FRAMES) {
    fresh = (double)(t->frame - SLIDE_FRAMES) / (FADE_FRAMES + 1);
  }
  for (int c = 0; c < CELLS; c++) {
    // While sliding, cell c shows shown[c + 1] (the new result is not in yet).
    const int n = skip_newest ? (c + 1 < CELLS ? t->shown[c + 1] : -1) : t->shown[c];
    if (n < 0) continue;
    const double x = x0 + c * (cw + GAP) + slide * (cw + GAP);
    draw_result(cr, t, n, x, y0, (!skip_newest && c == 0) ? fresh : 1.0);
  }
  cairo_restore(cr);
}

static void draw(void) {
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 0.05, 0.23, 0.16);
  cairo_paint(cr);
  for (int i = 0; i < TABLES; i++) draw_table(cr, i);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  XSync(d, False);
}

// One frame of every animation under way; true while one still is.
static int step(void) {
  int busy = 0;
  char line[64];
  for (int i = 0; i < TABLES; i++) {
    struct Table* t = &tables[i];
    if (t->frame == 0) continue;
    t->frame++;
    if (t->frame == SLIDE_FRAMES + 1) {
      snprintf(line, sizeof line, "appear %d %d", i, t->shown[0]);
      say(line);
    }
    if (t->frame > SLIDE_FRAMES + FADE_FRAMES) {
      t->frame = 0;
      snprintf(line, sizeof line, "shown %d %d", i, t->shown[0]);
      say(line);
    } else {
      busy = 1;
    }
  }
  return busy;
}

static void finish(int i) {
  while (tables[i].frame != 0) {
    // Every table moves on: the others' frames stay in step with the clock.
    step();
  }
}

static void report_areas(void) {
  Window child;
  int rx = 0, ry = 0;
  XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &rx, &ry, &child);
  for (int i = 0; i < TABLES; i++) {
    int x0, y0, cw, ch;
    strip_origin(i, &x0, &y0);
    cell_size(&tables[i], &cw, &ch);
    char line[96];
    snprintf(line, sizeof line, "area %d %d %d %d %d %d", i, rx + x0 - GAP / 2, ry + y0 - 4,
             CELLS * (cw + GAP), ch + 8, CELLS);
    say(line);
  }
}

static void command(char* line) {
  char* word = strtok(line, " \t\r\n");
  if (word == NULL) return;
  if (strcmp(word, "areas") == 0) {
    report_areas();
  } else if (strcmp(word, "set") == 0) {
    char* v = strtok(NULL, " \t\r\n");
    if (!v) return;
    const int i = atoi(v);
    if (i < 0 || i >= TABLES) return;
    finish(i);
    for (int c = 0; c < CELLS; c++) {
      char* n = strtok(NULL, " \t\r\n");
      tables[i].shown[c] = n ? atoi(n) : -1;
    }
    draw();
    say("set");
  } else if (strcmp(word, "push") == 0) {
    char* v = strtok(NULL, " \t\r\n");
    char* n = strtok(NULL, " \t\r\n");
    if (!v || !n) return;
    const int i = atoi(v);
    if (i < 0 || i >= TABLES) return;
    finish(i);
    struct Table* t = &tables[i];
    memmove(&t->shown[1], &t->shown[0], sizeof(int) * (CELLS - 1));
    t->shown[0] = atoi(n);
    t->frame = 1;
    draw();
  }
}

int main(int argc, char** argv) {
  const int x = argc > 2 ? atoi(argv[1]) : 0, y = argc > 2 ? atoi(argv[2]) : 0;
  for (int i = 0; i < TABLES; i++) {
    tables[i].font = i % 4;
    tables[i].size = 14 + (i * 7) % 11;
    tables[i].cells = i % 3 != 2;
    for (int c = 0; c < CELLS; c++) tables[i].shown[c] = -1;
  }
  d = XOpenDisplay(NULL);
  if (d == NULL) {
    fprintf(stderr, "casino-lobby: cannot open the display\n");
    return 1;
  }
  w = open_fixed_window(d, "casino-lobby", x, y, WIDTH, HEIGHT, ExposureMask | StructureNotifyMask);
  const int screen = DefaultScreen(d);
  surface = cairo_xlib_surface_create(d, w, DefaultVisual(d, screen), WIDTH, HEIGHT);
  wait_exposed(d);
  draw();
  char line[256];
  snprintf(line, sizeof line, "ready %lu", (unsigned long)w);
  say(line);
  // Commands from stdin, a frame every FRAME_MS while a table animates.
  int busy = 0;
  long next_frame = 0;
  for (;;) {
    int wait = 200;
    if (busy) {
      const long left = next_frame - now_ms();
      wait = left > 0 ? (int)left : 0;
    }
    struct pollfd fds[2] = {{0, POLLIN, 0}, {ConnectionNumber(d), POLLIN, 0}};
    poll(fds, 2, wait);
    while (XPending(d)) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type == Expose && e.xexpose.count == 0) draw();
    }
    if (fds[0].revents & (POLLIN | POLLHUP)) {
      if (fgets(line, sizeof line, stdin) == NULL) break;
      const int was_busy = busy;
      command(line);
      busy = 0;
      for (int i = 0; i < TABLES; i++) busy |= tables[i].frame != 0;
      if (busy && !was_busy) next_frame = now_ms() + FRAME_MS;
    }
    if (busy && now_ms() >= next_frame) {
      busy = step();
      draw();
      next_frame += FRAME_MS;
    }
  }
  cairo_surface_destroy(surface);
  XCloseDisplay(d);
  return 0;
}
