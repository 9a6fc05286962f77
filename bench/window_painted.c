/* Times a window to what a person sees: waits for a top-level window whose
   title holds NAME to be on the screen, then for a region of it to show the
   page's content (at least MIN pixels of the region differ from its most
   common colour), polling every 2 ms. A web view paints some time after its
   window maps, so the moment the window maps is not the moment its page is
   seen. Prints the wall clock (seconds since the epoch) of both:
     mapped <seconds> painted <seconds>
   and with -i AT,FOR how often the window was drawn again (X damage reports)
   from AT seconds after this program started, for FOR seconds (started
   beside the program measured, AT 10 counts from 10 s after its start):
     repaints <count> over <seconds> s
     window_painted [-t TIMEOUT_S] [-s SNAPSHOT.ppm] [-i AT,FOR] NAME X Y W H MIN
   -s writes the region as first painted (binary PPM); -f PREFIX writes each
   different frame of the whole window, from the moment it maps to 300 ms
   after the region painted, as PREFIX-<ms since mapped>.ppm: what a person
   saw while the window started. */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>
#include "x11_window.h"

static double now(void) {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

static unsigned long pixel(XImage *img, int x, int y) {
  if (img->bits_per_pixel == 32)
    return ((const unsigned int *)(img->data + (long)y * img->bytes_per_line))[x] & 0xffffffu;
  return XGetPixel(img, x, y);
}

/* Pixels of the image that differ from its most common colour (of the first
   64 colours met). */
static long differing(XImage *img) {
  unsigned long colours[64];
  long counts[64];
  int kinds = 0;
  long total = (long)img->width * img->height;
  for (int y = 0; y < img->height; ++y)
    for (int x = 0; x < img->width; ++x) {
      unsigned long p = pixel(img, x, y);
      int k = 0;
      while (k < kinds && colours[k] != p) ++k;
      if (k == kinds && kinds < 64) {
        colours[kinds] = p;
        counts[kinds++] = 0;
      }
      if (k < kinds) ++counts[k];
    }
  long top = 0;
  for (int k = 0; k < kinds; ++k)
    if (counts[k] > top) top = counts[k];
  return total - top;
}

/* Damage reports on the window from `from` for `span` seconds. */
static long repaints(Display *d, Window win, double from, double span) {
  int event_base, error_base;
  if (!XDamageQueryExtension(d, &event_base, &error_base)) return -1;
  Damage damage = XDamageCreate(d, win, XDamageReportNonEmpty);
  long count = 0;
  int counting = 0;
  for (;;) {
    double t = now();
    if (t >= from + span) break;
    if (!counting && t >= from) {
      counting = 1;
      count = 0;
    }
    while (XPending(d)) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type == event_base + XDamageNotify) {
        if (counting) ++count;
        /* Cleared, so the next drawing is reported again. */
        XDamageSubtract(d, damage, None, None);
      }
    }
    usleep(5000);
  }
  XDamageDestroy(d, damage);
  return count;
}

/* The whole window, written when it differs from the last frame written. */
static void frame(Display *d, Window win, const XWindowAttributes *a, const char *prefix, double mapped) {
  static char *last = NULL;
  static size_t last_size = 0;
  XImage *img = XGetImage(d, win, 0, 0, (unsigned)a->width, (unsigned)a->height, AllPlanes, ZPixmap);
  if (!img) return;
  size_t size = (size_t)img->bytes_per_line * img->height;
  if (!last || size != last_size || memcmp(last, img->data, size) != 0) {
    free(last);
    last = malloc(size);
    if (last) memcpy(last, img->data, size);
    last_size = size;
    char path[4096];
    snprintf(path, sizeof path, "%s-%04d.ppm", prefix, (int)((now() - mapped) * 1000));
    write_ppm(img, path);
  }
  XDestroyImage(img);
}

int main(int argc, char **argv) {
  double timeout = 30, idle_at = -1, idle_for = 0;
  const char *snap = NULL, *frames = NULL;
  int opt;
  while ((opt = getopt(argc, argv, "t:s:i:f:")) != -1) {
    if (opt == 't') timeout = atof(optarg);
    else if (opt == 's') snap = optarg;
    else if (opt == 'f') frames = optarg;
    else if (opt == 'i' && sscanf(optarg, "%lf,%lf", &idle_at, &idle_for) == 2) continue;
    else {
      fprintf(stderr, "usage: %s [-t TIMEOUT_S] [-s SNAPSHOT.ppm] [-f PREFIX] [-i AT,FOR] NAME X Y W H MIN\n", argv[0]);
      return 2;
    }
  }
  if (argc - optind < 6) {
    fprintf(stderr, "usage: %s [-t TIMEOUT_S] [-s SNAPSHOT.ppm] [-f PREFIX] [-i AT,FOR] NAME X Y W H MIN\n", argv[0]);
    return 2;
  }
  const char *name = argv[optind];
  int x = atoi(argv[optind + 1]), y = atoi(argv[optind + 2]);
  int w = atoi(argv[optind + 3]), h = atoi(argv[optind + 4]);
  long min = atol(argv[optind + 5]);
  Display *d = XOpenDisplay(NULL);
  if (!d) {
    fprintf(stderr, "no display\n");
    return 2;
  }
  XSetErrorHandler(ignore_errors);
  double start = now(), mapped = 0;
  Window win = 0;
  struct timespec tick = {0, 2000000};
  while (now() - start < timeout) {
    if (!win) win = find(d, DefaultRootWindow(d), name, 0, 0);
    XWindowAttributes a;
    if (win && !XGetWindowAttributes(d, win, &a)) win = 0;
    if (win && a.map_state == IsViewable) {
      if (!mapped) mapped = now();
      if (frames) frame(d, win, &a, frames, mapped);
      XImage *img = x + w <= a.width && y + h <= a.height
                        ? XGetImage(d, win, x, y, (unsigned)w, (unsigned)h, AllPlanes, ZPixmap)
                        : NULL;
      if (img && differing(img) >= min) {
        double painted = now();
        if (snap) write_ppm(img, snap);
        XDestroyImage(img);
        while (frames && now() - painted < 0.3) {
          if (XGetWindowAttributes(d, win, &a)) frame(d, win, &a, frames, mapped);
          nanosleep(&tick, NULL);
        }
        printf("mapped %.4f painted %.4f\n", mapped, painted);
        fflush(stdout);
        if (idle_at >= 0) printf("repaints %ld over %.1f s\n", repaints(d, win, start + idle_at, idle_for), idle_for);
        return 0;
      }
      if (img) XDestroyImage(img);
    }
    nanosleep(&tick, NULL);
  }
  fprintf(stderr, "timed out (window %s)\n", mapped ? "on the screen" : "never on the screen");
  return 1;
}
